// The animation's workers when memory runs out in their own buffers: this
// binary's operator new fails, once armed, every large block asked for on a
// thread other than the test's, as a process short of memory would.
#include "output_file.h"
#include "scratch_folder.h"
#include "webp_animation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<bool> largeBlocksFail{false};
thread_local bool testThread = false;
constexpr std::size_t largeBlock = std::size_t{64} << 10;

void* allocate(std::size_t size) {
    if (size >= largeBlock && !testThread && largeBlocksFail.load()) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Not inlined: a caller's new and delete then stay calls of these, and the
// compiler does not pair the malloc inside one with a free inside the other.
[[gnu::noinline]] void* operator new(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// A page of noise, whose lossless encoding takes some megabyte.
std::vector<PackedColor> noisePage(std::uint32_t seed) {
    std::vector<PackedColor> page(static_cast<std::size_t>(screenWidth) * screenHeight);
    for (PackedColor& pixel : page) {
        seed = seed * 1664525u + 1013904223u;
        pixel = seed >> 8;
    }
    return page;
}

// A worker whose encoding cannot grow its buffer fails the run with the
// cause, as any worker's failure, rather than ending the process; nothing
// is left behind.
TEST(AnimationEncoder, WorkerOutOfMemoryIsItsFailure) {
    testThread = true;
    support::ScratchFolder folder;
    std::string failure;
    {
        capture::OutputFile out;
        ASSERT_EQ(out.open(folder.path() + "/run.webp", capture::OutputFile::Access::patchable), "");
        capture::AnimationEncoder encoder({true, 0.0f}, out, 4);
        largeBlocksFail = true;
        for (int n = 0; n < 40 && failure.empty(); ++n) {
            failure = encoder.add(noisePage(static_cast<std::uint32_t>(n)).data(), 40 * n);
        }
        if (failure.empty()) {
            failure = encoder.finish(40 * 40);
        }
        largeBlocksFail = false;
    }
    EXPECT_NE(failure.find("out of memory"), std::string::npos) << failure;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

}  // namespace
