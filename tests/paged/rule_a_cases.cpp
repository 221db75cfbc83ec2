// Expected seedings of rule A.
#include "seeding_cases.h"

namespace {

const SequenceCase sequence[] = {
    {1, {320, 0, 0x42240000, 0x4049245b, 0xffffff}},
    {2, {319, 0, 0x422400d2, 0x406d215b, 0xffffff}},
    {5908, {314, 14, 0x4236e3f3, 0x407d978a, 0xfffffe}},
    {100000, {-320, 202, 0x42d8b854, 0x3fdef7ba, 0xc4a888}},
};

const PhaseCase phases[] = {
    {0x40492b29, {-289, -1, 0x42237778, 0xc0347fda, 0x002680}, 0x40492b53},    // sin(s) * 240 near -0.4
    {0x4049a60b, {-285, -3, 0x42211111, 0xc030204a, 0x002681}, 0x4049a635},    // near -2.2
    {0x3c45fa68, {319, 2, 0x4227ddde, 0x4049245a, 0xffffff}, 0x3c462459},      // near 2.9
    {0x41200000, {319, -131, 0xc021635a, 0x402d75a7, 0x15ff1f}, 0x4120000a},   // 10.0
    {0x41a00000, {319, 219, 0x42e4123d, 0xbfd312f4, 0xb4fe93}, 0x41a00005},    // 20.0
    {0x4096cbe4, {-199, -240, 0xc21c0000, 0xc0445537, 0x80f5da}, 0x4096cbf9},  // red exactly 0.5
    {0x437fffff, {319, -240, 0xc21bbf13, 0xc00ff63f, 0x7af3df}, 0x43800000},   // just below 256
    {0x43800000, {319, -240, 0xc21bbf1f, 0xc0110dac, 0x7af3df}, 0x00000000},   // 256: restart
    {0x437ce5f1,
     {-304, 239, 0x42f20000, 0x3fe68fe0, 0x804f25},
     0x437ce5f2},  // offsetY: a double evaluation floors it otherwise
};

}  // namespace

const RuleCases ruleCases{sequence, phases, 320, true};
