// Expected seedings of rule B.
#include "seeding_cases.h"

namespace {

const SequenceCase sequence[] = {
    {1, {320, 0, 0x42200000, 0x3f495c79, 0xffffff}},
    {2, {319, 0, 0x42200069, 0x3fd5bdbb, 0xffffff}},
    {5908, {314, 14, 0x422971f9, 0x4004bafc, 0xfffffe}},
};

const PhaseCase phases[] = {
    {0x40492b29, {-289, -1, 0x421fbbbc, 0x3f495c79, 0x002680}, 0x40492b53},
    {0x4049a60b, {-285, -3, 0x421e8888, 0x3f495c79, 0x002681}, 0x4049a635},
    {0x3c45fa68, {319, 2, 0x4221eeef, 0x3f495c79, 0xffffff}, 0x3c462459},
    {0x41200000, {319, -131, 0x4191e9ca, 0x3f495c79, 0x15ff1f}, 0x4120000a},
    {0x41a00000, {319, 219, 0x4299091e, 0x3f495c79, 0xb4fe93}, 0x41a00005},
    {0x4096cbe4, {-199, -240, 0x274d0000, 0x3f495c79, 0x80f5da}, 0x4096cbf9},
    {0x437fffff, {319, -240, 0x3d01daee, 0x3f495c79, 0x7af3df}, 0x43800000},
    {0x43800000, {319, -240, 0x3d01c175, 0x3f495c79, 0x7af3df}, 0x00000000},
    {0x437ce5f1,
     {-304, 239, 0x42a00000, 0x3f495c79, 0x804f25},
     0x437ce5f2},  // offsetY: a double evaluation floors it otherwise
};

}  // namespace

const RuleCases ruleCases{sequence, phases, 320, true};
