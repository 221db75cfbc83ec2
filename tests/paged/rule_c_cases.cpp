// Expected seedings of rule C, which never writes offsetY.
#include "seeding_cases.h"

namespace {

const SequenceCase sequence[] = {
    {1, {100, notWritten, 0x00000000, 0x404990a9, 0xffffff}},
    {3, {99, notWritten, 0x3ad1b717, 0x408b655a, 0xffffff}},
    {5908, {99, notWritten, 0x40971f95, 0x4104b197, 0xfffffe}},
    {100000, {53, notWritten, 0x4286b854, 0x4000758d, 0xc4a888}},
};

const PhaseCase phases[] = {
    {0x3fc992ed, {-1, notWritten, 0x429fffac, 0xbb9a298f, 0x7f4e25}, 0x3fc99341},  // cos(s) * 100 near -0.4
    {0x3fcbe0cf, {-3, notWritten, 0x429ff616, 0xbd7ae4df, 0x7d4b22}, 0x3fcbe123},  // near -2.2
    {0x3fc55973, {2, notWritten, 0x429feec6, 0x3dcaafa1, 0x835329}, 0x3fc559c7},   // near 2.9
    {0x41200000, {-84, notWritten, 0xc22e1636, 0xc02833c3, 0x15ff1f}, 0x4120000a},
    {0x4096cbe4, {0, notWritten, 0xc2a00000, 0x3c00ce50, 0x80f5da}, 0x4096cbf9},
    {0x437fffff, {-4, notWritten, 0xc29fdf89, 0xbdf002ad, 0x7af3df}, 0x43800000},
    {0x43800000, {-4, notWritten, 0xc29fdf90, 0xbdefe990, 0x7af3df}, 0x00000000},
    {0x437ce5f1, {-1, notWritten, 0x42a00000, 0x3c00ce1a, 0x804f25}, 0x437ce5f2},  // cos(s) * 100 just below 0
};

}  // namespace

const RuleCases ruleCases{sequence, phases, 100, false};
