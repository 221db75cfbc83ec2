// The animated picture: 640x480 pages handed over one by one as the run makes
// them, each encoded (the rectangle that changed since the one before) on a
// pool of worker threads while the run goes on, and written out in order as
// frames of an animated WebP as they complete, with a fixed number of
// pictures in flight, so that memory stays the same however long the
// animation.
#pragma once

#include "output_file.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// How the frames are compressed: exactly (every pixel kept) or lossily at
// `quality` from 0 (smallest) to 100 (best).
struct AnimationQuality {
    bool lossless = false;
    float quality = 0.0f;
};

// The longest animation a WebP file can time, in milliseconds.
inline constexpr long long longestAnimation = 2147483647;

// The longest a WebP frame can be shown, in milliseconds (24 bits); a picture
// shown longer is written as more frames.
inline constexpr long long longestFrame = 0xFFFFFF;

// The most workers an encoder takes: beyond the cores there is nothing to
// gain, and each worker's pictures in flight take memory.
inline constexpr int mostWorkers = 64;

// The most workers taken when none are asked for: past some 16 cores a clip
// gains little, while each worker adds some 30 MB to the peak memory.
inline constexpr int mostDefaultWorkers = 16;

// Pictures in flight per worker: queued, being encoded, or encoded and
// waiting for the ones before them to be written. Beyond these the run waits.
inline constexpr int picturesPerWorker = 3;

// How many pictures an encoder of `workers` workers holds at most: those in
// flight, and the one being gathered.
inline constexpr int picturesInFlight(int workers) { return picturesPerWorker * workers + 8; }

// The workers taken when none are asked for: the number of CPUs this process
// may run on (its affinity), at least 1 and at most mostDefaultWorkers.
int availableWorkers();

// When picture `index` (from 0) of an animation starts, in milliseconds, when
// it shows every `every`-th frame of a run at `step` seconds a frame:
// index * every * step rounded to the nearest millisecond once, so that the
// rounding of one picture's time never adds to the next (LLONG_MAX when
// beyond any millisecond count).
long long animationTimestamp(long long index, long long every, double step);

// How an encoder's number of workers is meant: exactly that many, or at
// most that many, the encoder running with as many as the system lets it
// start (at least one).
enum class WorkerCount { exactly, atMost };

// The stack each worker gets, whatever the process's stack limit (ulimit -s),
// which threads otherwise take as their size: the usual default, of which
// libwebp's encoders use a fraction.
inline constexpr std::size_t workerStackSize = std::size_t{8} << 20;

struct AnimationWork;

// An animation being encoded into `out`, an output opened patchable with
// nothing written yet, by `workers` threads (1 to mostWorkers), or by as many
// of them as can start (`count`). Pages are
// added in order, each with the timestamp it starts at; finish() ends the
// last one and completes the file's bytes (the caller then finishes `out`).
// The file's bytes are the same whatever the number of workers. Only the
// thread that made the encoder calls it.
class AnimationEncoder {
public:
    AnimationEncoder(const AnimationQuality& quality, OutputFile& out, int workers = 1,
                     WorkerCount count = WorkerCount::exactly);
    // Stops the workers (a picture being encoded is abandoned) and ends.
    ~AnimationEncoder();
    AnimationEncoder(const AnimationEncoder&) = delete;
    AnimationEncoder& operator=(const AnimationEncoder&) = delete;

    // Adds the 640x480 `page` (0x00RRGGBB words), shown from `timestampMs`
    // (not earlier than the previous page's) until the next page with a later
    // one: of pages with one timestamp, only the last is shown. Waits while
    // all the pictures in flight are taken. Returns "" or the cause of the
    // failure (a failed write: out.failure() names it), a worker's failure
    // as soon as it happens; after a failure the encoder takes nothing more.
    std::string add(const PackedColor* page, long long timestampMs);

    // Ends the last page at `endMs`, waits for every picture and writes what
    // remains of the file. Returns "" or the cause, as add(); an animation
    // shorter than a millisecond is refused.
    std::string finish(long long endMs);

    // How many of the pages added are in the file's frames written so far.
    long long picturesWritten() const { return picturesWritten_; }

private:
    enum class Wait { none, forRoom, forAll };

    std::string fail(const std::string& cause);
    void gather(const PackedColor* page);
    void promote();
    std::string writeReady(Wait wait);
    std::string writeHead();
    std::string append(const std::vector<unsigned char>& bytes);

    OutputFile& out_;
    std::unique_ptr<AnimationWork> work_;
    std::string failure_;
    bool finished_ = false;
    bool alpha_ = false;  // some frame has transparent pixels
    bool lossless_ = false;
    bool gathering_ = false;  // a page is held, waiting for one with a later time
    long long gatheredMs_ = 0;
    long long gatheredPages_ = 0;
    int untilTrial_ = 0;     // frames until both forms are tried again
    long long trialSeq_ = -1;  // the latest frame that tries both forms
    long long lastMs_ = 0;   // the latest page's timestamp
    long long picturesWritten_ = 0;
    unsigned long long written_ = 0;
    std::vector<unsigned char> stillChunks_;  // a 1x1 transparent frame: the canvas shown on, unchanged
};

}  // namespace capture
