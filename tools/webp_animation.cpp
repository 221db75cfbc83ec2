// Animated WebP output, written as it is made: which frames to write, in
// which form, and the workers that encode them. libwebp encodes each frame
// (WebPEncode, into memory); the container around the frames (webp_container)
// is written by this program, because libwebp's own writers of animations
// (its animation encoder and its mux library) assemble the whole file in
// memory at the end, so that a long run would keep every frame until then.
// The RIFF size and the alpha flag are known at the end only and patched in.
//
// Each frame is the rectangle that changed since the page before, its corner
// moved up and left to even coordinates (ANMF stores them halved), shown
// without disposal, in one of two forms: opaque, replacing that rectangle of
// the canvas, or (lossless only) with the rectangle's unchanged pixels
// transparent, blended onto the canvas. Which is smaller depends on how much
// of the rectangle changes: the opaque one by a quarter for pictures 0.1 s
// apart, the transparent one by a few percent for pictures 0.01 s apart.
// Trying both for every frame takes half as long again, so both are tried
// every eighth frame (the trial) and the smaller form is kept for the seven
// frames that follow it (a run's pictures change slowly).
//
// A page the same as the one before adds its time to the frame before, so a
// frame is held back until the next page that differs (or the end) gives its
// duration. Pages with one timestamp would show for no time but the last: of
// them only the last is kept, so that the time of pictures shorter than a
// millisecond adds up to the frames that show.
//
// The work: the calling thread (the run's) takes each page, finds its
// rectangle against the page before and which pixels stayed the same, and
// queues it as a job in a ring of picturesInFlight slots; the workers encode
// the jobs, each taking the earliest it may; the calling thread writes the
// encoded jobs in order, whenever it adds a page or waits for a free slot.
// A frame that follows a trial is written in the form its trial kept, so
// every frame has the form it would have with one worker and the file's
// bytes are the same. Rather than leave a worker idle until the trial is
// encoded, such a frame may be encoded before, in the form the trial before
// kept (a run's pictures change slowly); when its trial chooses the other,
// the encoding is stopped or thrown away and made anew. Frames whose form is
// known are taken first. The slots hold
// their page, so memory stays at that of picturesInFlight pages and the
// workers' encoders whatever the length of the run.
//
// Each slot belongs to the calling thread while free or gathering its page;
// from queued on, its state and the trial's outcome change under the lock
// only, its encoding (chunks, form, failure) is the worker's until done, and
// done it is the calling thread's again until it is written and free.
#include "webp_animation.h"

#include "webp_container.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace capture {

namespace {

const char* encodingErrorText(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_OK:
        return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BAD_WRITE:  // appendEncoded fails for want of memory only
        return "out of memory";
    case VP8_ENC_ERROR_USER_ABORT:
        return "stopped";
    default:
        return "the encoder failed";
    }
}

constexpr std::uint32_t clearPixel = 0x00000000u;
constexpr int framesBetweenTrials = 7;  // of the two forms

// WebPEncode's output goes here: the picture's custom_ptr is the vector. No
// exception may cross libwebp's frames: too little memory fails the write.
int appendEncoded(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* to = static_cast<std::vector<unsigned char>*>(picture->custom_ptr);
    try {
        to->insert(to->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// A 640x480 (or smaller) ARGB picture owned by libwebp's allocator.
struct Picture {
    WebPPicture picture;
    bool ok = false;
    Picture(int width, int height) {
        ok = WebPPictureInit(&picture) != 0;
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        ok = ok && WebPPictureAlloc(&picture) != 0;
    }
    ~Picture() { WebPPictureFree(&picture); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    std::uint32_t* row(int y) { return picture.argb + static_cast<std::size_t>(y) * picture.argb_stride; }
    const std::uint32_t* row(int y) const {
        return picture.argb + static_cast<std::size_t>(y) * picture.argb_stride;
    }
};

// Which form a frame is encoded in: opaque (the first frame, and every lossy
// one), both forms tried and the smaller kept, or the form its trial kept.
enum class Form { opaque, trial, followsTrial };

enum class State { free, gathering, queued, encoding, done };

constexpr std::size_t pixelCount = static_cast<std::size_t>(screenWidth) * screenHeight;

}  // namespace

// One picture in flight.
struct AnimationJob {
    Picture canvas{screenWidth, screenHeight};  // the page, opaque ARGB
    // One bit for each pixel of the rectangle, row by row: the same as in the
    // page before (transparent in the transparent form).
    std::vector<std::uint64_t> unchanged = std::vector<std::uint64_t>((pixelCount + 63) / 64);
    bool anyUnchanged = false;
    long long seq = 0;  // the frame's place in the file, from 0
    int x = 0, y = 0, width = 0, height = 0;
    Form form = Form::opaque;
    long long trialSeq = -1;  // followsTrial: the trial it follows
    bool decided = false;     // followsTrial: the trial's outcome is known,
    bool blending = false;    // and it kept the transparent form (else a guess, the trial before's)
    bool encodedBlending = false;  // followsTrial: the outcome it was encoded for
    std::atomic<bool> guessedWrong{false};  // followsTrial: the encoding under way is for the other form
    const std::atomic<bool>* abandoned = nullptr;  // the work's: every encoding gives up
    long long startMs = 0;
    long long endMs = 0;
    bool endKnown = false;
    long long pages = 0;  // pages added that it shows
    State state = State::free;
    // The encoding.
    std::vector<unsigned char> chunks;  // its ALPH/VP8/VP8L chunks as they stand in the file
    bool blend = false;                 // the transparent form, blended
    std::string failure;
};

// A worker's own room: the transparent form of a rectangle, and libwebp's
// still file before its chunks are taken out.
struct WorkerRoom {
    AnimationWork* work = nullptr;  // the work the worker takes part in
    Picture blended{screenWidth, screenHeight};
    std::vector<unsigned char> encoded;
    std::vector<unsigned char> other;  // the transparent form's chunks at a trial
};

struct AnimationWork {
    WebPConfig config;
    WebPConfig stillConfig;  // lossless, for the 1x1 frame that only shows time passing
    std::vector<std::unique_ptr<AnimationJob>> jobs;  // the ring: frame seq in slot seq % size
    std::vector<std::unique_ptr<WorkerRoom>> rooms;
    std::vector<std::uint32_t> previous = std::vector<std::uint32_t>(pixelCount);  // the page before (caller's)
    std::mutex lock;
    std::condition_variable jobReady;  // a job may be taken, or the work stops
    std::condition_variable jobDone;   // a job is encoded, or failed
    long long head = 0;  // the next frame to write
    long long next = 0;  // the next frame to queue; [head, next) are in flight
    bool stopping = false;
    std::atomic<bool> abandoned{false};  // encodings under way give up
    std::string failure;                 // the first worker's failure
    long long trialSeq = -1;             // the latest trial queued,
    bool trialDecided = false;           // whether it is encoded,
    bool trialBlending = false;          // and the form it kept (before that, the trial before's)
    std::vector<pthread_t> threads;

    AnimationJob& job(long long seq) { return *jobs[static_cast<std::size_t>(seq) % jobs.size()]; }

    // Call with the lock held.
    void stop() {
        stopping = true;
        abandoned.store(true, std::memory_order_relaxed);
        jobReady.notify_all();
        jobDone.notify_all();
    }
};

namespace {

// The earliest job queued whose form is known, else the earliest that
// follows a trial not yet encoded (encoded on a guess, rather than leave the
// worker idle), or null. Call with the lock held.
AnimationJob* takeable(AnimationWork& work) {
    AnimationJob* guess = nullptr;
    for (long long seq = work.head; seq < work.next; ++seq) {
        AnimationJob& job = work.job(seq);
        if (job.state != State::queued) {
            continue;
        }
        if (job.form != Form::followsTrial || job.decided) {
            return &job;
        }
        if (guess == nullptr) {
            guess = &job;
        }
    }
    return guess;
}

// WebPEncode asks between its steps whether to go on: not once the work is
// abandoned, nor once the job's guess is known wrong (user_data is the job).
int goOnUnlessStopped(int, const WebPPicture* picture) {
    const auto* job = static_cast<const AnimationJob*>(picture->user_data);
    return job->abandoned->load(std::memory_order_relaxed) || job->guessedWrong.load(std::memory_order_relaxed) ? 0
                                                                                                                 : 1;
}

// Whether a job's encoding is the one to write: a frame that follows a trial
// encoded before the trial was is so when the guess was right, or when both
// forms are the same (no pixel stayed the same). Call with the lock held.
bool encodedAsDecided(const AnimationJob& job) {
    return job.form != Form::followsTrial ||
        (job.decided && (job.encodedBlending == job.blending || !job.anyUnchanged));
}

// Encodes the job's rectangle into `chunks`; with `transparent`, its pixels
// that equal the page before's made transparent (no chunks when there are
// none).
std::string encodeRectangle(AnimationWork& work, WorkerRoom& room, AnimationJob& job, bool transparent,
                            std::vector<unsigned char>& chunks) {
    chunks.clear();
    Picture& source = transparent ? room.blended : job.canvas;
    if (transparent) {
        if (!job.anyUnchanged) {
            return "";
        }
        std::size_t bit = 0;
        for (int row = job.y; row < job.y + job.height; ++row) {
            const std::uint32_t* now = job.canvas.row(row);
            std::uint32_t* to = room.blended.row(row);
            for (int column = job.x; column < job.x + job.width; ++column, ++bit) {
                const bool same = ((job.unchanged[bit / 64] >> (bit % 64)) & 1u) != 0;
                to[column] = same ? clearPixel : now[column];
            }
        }
    }
    WebPPicture view;
    if (!WebPPictureView(&source.picture, job.x, job.y, job.width, job.height, &view)) {
        return "libwebp: cannot take a rectangle of the picture";
    }
    room.encoded.clear();
    view.writer = appendEncoded;
    view.custom_ptr = &room.encoded;
    view.progress_hook = goOnUnlessStopped;
    view.user_data = &job;
    const int encoded = WebPEncode(&work.config, &view);
    const WebPEncodingError error = view.error_code;
    WebPPictureFree(&view);  // what lossy encoding made of it; the pixels stay the source's
    bool alpha = false;
    if (!encoded) {
        return std::string("libwebp: ") + encodingErrorText(error);
    }
    if (!takeImageChunks(room.encoded, chunks, alpha) || alpha != transparent) {
        return "libwebp made a picture this program cannot read";
    }
    return "";
}

// Encodes the job in its form; "" or the cause.
std::string encodeJob(AnimationWork& work, WorkerRoom& room, AnimationJob& job) {
    job.blend = false;
    job.chunks.clear();
    std::string failure;
    switch (job.form) {
    case Form::opaque:
        return encodeRectangle(work, room, job, false, job.chunks);
    case Form::trial:
        failure = encodeRectangle(work, room, job, false, job.chunks);
        if (failure.empty()) {
            failure = encodeRectangle(work, room, job, true, room.other);
        }
        job.blend = !room.other.empty() && room.other.size() < job.chunks.size();
        if (job.blend) {
            job.chunks.swap(room.other);
        }
        return failure;
    case Form::followsTrial:
        if (job.encodedBlending) {
            failure = encodeRectangle(work, room, job, true, job.chunks);
            job.blend = !job.chunks.empty();
        }
        if (failure.empty() && job.chunks.empty()) {
            failure = encodeRectangle(work, room, job, false, job.chunks);
        }
        return failure;
    }
    return "";
}

void runWorker(AnimationWork& work, WorkerRoom& room) {
    std::unique_lock<std::mutex> held(work.lock);
    for (;;) {
        AnimationJob* job = nullptr;
        work.jobReady.wait(held, [&] { return work.stopping || (job = takeable(work)) != nullptr; });
        if (work.stopping) {
            return;
        }
        job->state = State::encoding;
        job->encodedBlending = job->blending;
        job->guessedWrong.store(false, std::memory_order_relaxed);
        held.unlock();
        std::string failure;
        try {
            failure = encodeJob(work, room, *job);
        } catch (const std::bad_alloc&) {
            failure = "out of memory";  // a worker's failure, named as any other
        }
        held.lock();
        if (!failure.empty() && job->guessedWrong.load(std::memory_order_relaxed)) {
            job->state = State::queued;  // stopped as its trial chose the other form
            continue;
        }
        job->failure = failure;
        if (!failure.empty()) {
            job->state = State::done;
            if (!work.stopping) {
                work.failure = failure;
                work.stop();
            }
            return;
        }
        // A guess the trial has proved wrong meanwhile is encoded again.
        job->state = job->decided && !encodedAsDecided(*job) ? State::queued : State::done;
        if (job->form == Form::trial) {
            for (long long seq = job->seq + 1; seq < work.next; ++seq) {
                AnimationJob& follower = work.job(seq);
                if (follower.form == Form::followsTrial && follower.trialSeq == job->seq) {
                    follower.decided = true;
                    follower.blending = job->blend;
                    if (!encodedAsDecided(follower)) {
                        if (follower.state == State::done) {
                            follower.state = State::queued;
                        } else if (follower.state == State::encoding) {
                            follower.guessedWrong.store(true, std::memory_order_relaxed);
                        }
                    }
                }
            }
            if (work.trialSeq == job->seq) {
                work.trialDecided = true;
                work.trialBlending = job->blend;
            }
            work.jobReady.notify_all();
        }
        work.jobDone.notify_one();
    }
}

// A worker's thread, started by pthread_create, which takes the stack size
// that std::thread cannot be given. An exception escaping the worker ends
// the process, as it would from a std::thread.
extern "C" void* startWorker(void* room) noexcept {
    WorkerRoom& own = *static_cast<WorkerRoom*>(room);
    runWorker(*own.work, own);
    return nullptr;
}

// Why a worker thread did not start: `error` from pthread_create, and the
// limit that refused it when that is the likely cause.
std::string workerStartFailure(int error) {
    std::string cause = std::strerror(error);
    struct rlimit limit {};
    if (error == EAGAIN && getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        cause += " (the limit of the user's processes and threads, ulimit -u, is reached)";
    }
    return cause;
}

}  // namespace

int availableWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        count = CPU_COUNT(&set);
    }
    if (count < 1) {
        const unsigned hardware = std::thread::hardware_concurrency();
        count = hardware > 0 ? static_cast<int>(std::min(hardware, 1024u)) : 1;
    }
    return std::min(count, mostDefaultWorkers);
}

long long animationTimestamp(long long index, long long every, double step) {
    // Extended precision holds index * every exactly (it is below 2^64) and
    // its product with the step to a relative 2^-63, far below half a
    // millisecond for any time that fits in a long long.
    const long double ms = static_cast<long double>(index) * static_cast<long double>(every) * step * 1000.0L;
    return ms >= 9.2e18L ? LLONG_MAX : std::llround(ms);
}

AnimationEncoder::AnimationEncoder(const AnimationQuality& quality, OutputFile& out, int workers, WorkerCount count)
    : out_(out), work_(std::make_unique<AnimationWork>()) {
    AnimationWork& w = *work_;
    if (!WebPConfigInit(&w.config) || !WebPConfigInit(&w.stillConfig)) {
        failure_ = "libwebp is not the version this program was built with";
        return;
    }
    lossless_ = quality.lossless;
    if (quality.lossless) {
        // Level 3 of 9: on these pictures the higher levels save 3% at most
        // and take twice the time.
        WebPConfigLosslessPreset(&w.config, 3);
        w.config.exact = 1;
    } else {
        w.config.quality = quality.quality;
    }
    WebPConfigLosslessPreset(&w.stillConfig, 0);
    w.stillConfig.exact = 1;
    workers = std::clamp(workers, 1, mostWorkers);
    for (int i = 0; i < picturesInFlight(workers); ++i) {
        w.jobs.push_back(std::make_unique<AnimationJob>());
        w.jobs.back()->abandoned = &w.abandoned;
        if (!w.jobs.back()->canvas.ok) {
            failure_ = "out of memory";
            return;
        }
    }
    for (int i = 0; i < workers; ++i) {
        w.rooms.push_back(std::make_unique<WorkerRoom>());
        w.rooms.back()->work = &w;
        if (!w.rooms.back()->blended.ok) {
            failure_ = "out of memory";
            return;
        }
    }
    // The workers take no signal sent to the process: a signal that ends it
    // is handled on the calling thread, which holds it back while it
    // registers a temporary file. A worker's own faults still reach it.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        sigdelset(&all, own);
    }
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, workerStackSize);
        w.threads.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers && error == 0; ++i) {
            pthread_t thread;
            error = pthread_create(&thread, &attributes, startWorker, w.rooms[static_cast<std::size_t>(i)].get());
            if (error == 0) {
                w.threads.push_back(thread);
            }
        }
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    const int started = static_cast<int>(w.threads.size());
    if (started == workers) {
        return;
    }
    if (started == 0) {
        failure_ = "cannot start a worker thread: " + workerStartFailure(error);
    } else if (count == WorkerCount::exactly) {
        failure_ = "cannot start worker thread " + std::to_string(started + 1) + " of " + std::to_string(workers) +
            ": " + workerStartFailure(error);
    } else {
        // Those that started do the work; the ring and the rooms shrink to
        // theirs, so that memory stays that of the workers there are. No job
        // is queued yet, and the workers touch only their own rooms.
        std::lock_guard<std::mutex> held(w.lock);
        w.jobs.resize(static_cast<std::size_t>(picturesInFlight(started)));
        w.rooms.resize(static_cast<std::size_t>(started));
    }
}

AnimationEncoder::~AnimationEncoder() {
    AnimationWork& w = *work_;
    {
        std::lock_guard<std::mutex> held(w.lock);
        w.stop();
    }
    for (const pthread_t thread : w.threads) {
        pthread_join(thread, nullptr);
    }
}

std::string AnimationEncoder::fail(const std::string& cause) {
    failure_ = cause;
    std::lock_guard<std::mutex> held(work_->lock);
    work_->stop();
    return failure_;
}

std::string AnimationEncoder::append(const std::vector<unsigned char>& bytes) {
    if (written_ + bytes.size() - 8 > largestRiffPayload) {
        return fail("the animation is larger than a WebP file can be (4 GiB)");
    }
    if (!out_.write(bytes.data(), bytes.size())) {
        return fail(out_.failure());
    }
    written_ += bytes.size();
    return "";
}

// The page into the slot of the next frame, opaque.
void AnimationEncoder::gather(const PackedColor* page) {
    AnimationJob& job = work_->job(work_->next);
    job.state = State::gathering;
    for (int y = 0; y < screenHeight; ++y) {
        const PackedColor* from = page + static_cast<std::size_t>(y) * screenWidth;
        std::uint32_t* to = job.canvas.row(y);
        for (int x = 0; x < screenWidth; ++x) {
            to[x] = 0xFF000000u | (from[x] & 0xFFFFFFu);
        }
    }
}

// The gathered page becomes a frame: its rectangle against the page before
// (rows top to bottom, columns left to right), the pixels that stayed the
// same, its form; or, the same as the page before, time added to the frame
// before.
void AnimationEncoder::promote() {
    AnimationWork& w = *work_;
    gathering_ = false;
    const long long seq = w.next;
    AnimationJob& job = w.job(seq);
    int top = screenHeight, bottom = -1, left = screenWidth, right = -1;
    for (int y = 0; y < screenHeight; ++y) {
        const std::uint32_t* now = job.canvas.row(y);
        const std::uint32_t* before = w.previous.data() + static_cast<std::size_t>(y) * screenWidth;
        int first = screenWidth, last = -1;
        for (int x = 0; x < screenWidth; ++x) {
            if (now[x] != before[x]) {
                first = std::min(first, x);
                last = x;
            }
        }
        if (last >= 0) {
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, first);
            right = std::max(right, last);
        }
    }
    if (seq == 0) {
        top = 0, bottom = screenHeight - 1, left = 0, right = screenWidth - 1;
    } else if (bottom < 0) {
        w.job(seq - 1).pages += gatheredPages_;
        job.state = State::free;
        return;
    }
    left &= ~1;
    top &= ~1;
    job.seq = seq;
    job.x = left;
    job.y = top;
    job.width = right - left + 1;
    job.height = bottom - top + 1;
    job.startMs = gatheredMs_;
    job.endKnown = false;
    job.pages = gatheredPages_;
    job.anyUnchanged = false;
    if (lossless_ && seq > 0) {
        std::fill(job.unchanged.begin(), job.unchanged.end(), 0);
        std::size_t bit = 0;
        for (int y = job.y; y <= bottom; ++y) {
            const std::uint32_t* now = job.canvas.row(y);
            const std::uint32_t* before = w.previous.data() + static_cast<std::size_t>(y) * screenWidth;
            for (int x = job.x; x <= right; ++x, ++bit) {
                if (now[x] == before[x]) {
                    job.unchanged[bit / 64] |= std::uint64_t{1} << (bit % 64);
                    job.anyUnchanged = true;
                }
            }
        }
    }
    for (int y = job.y; y <= bottom; ++y) {
        std::memcpy(w.previous.data() + static_cast<std::size_t>(y) * screenWidth + job.x, job.canvas.row(y) + job.x,
                    static_cast<std::size_t>(job.width) * sizeof(std::uint32_t));
    }
    if (seq > 0) {
        AnimationJob& before = w.job(seq - 1);
        before.endMs = job.startMs;
        before.endKnown = true;
    }
    std::lock_guard<std::mutex> held(w.lock);
    if (!lossless_ || seq == 0) {
        job.form = Form::opaque;
    } else if (untilTrial_ == 0) {
        job.form = Form::trial;
        untilTrial_ = framesBetweenTrials;
        trialSeq_ = seq;
        w.trialSeq = seq;
        w.trialDecided = false;
    } else {
        --untilTrial_;
        job.form = Form::followsTrial;
        job.trialSeq = trialSeq_;
        job.decided = w.trialSeq == trialSeq_ && w.trialDecided;
        job.blending = w.trialBlending;  // the outcome, or the trial before's as a guess
    }
    job.state = State::queued;
    w.next = seq + 1;
    w.jobReady.notify_one();
}

// Writes the frame at the head of the ring, then frees its slot.
std::string AnimationEncoder::writeHead() {
    AnimationWork& w = *work_;
    AnimationJob& job = w.job(w.head);
    std::string failure;
    if (job.seq == 0) {
        failure = append(animationHeader(screenWidth, screenHeight));
    }
    // Beyond the 24 bits of one frame's duration the canvas is shown on by
    // 1x1 transparent frames.
    long long left = job.endMs - job.startMs;
    FramePlacement placement{job.x, job.y, job.width, job.height, std::min(left, longestFrame), job.blend};
    if (failure.empty()) {
        failure = append(frameHeader(placement, job.chunks.size()));
    }
    if (failure.empty()) {
        failure = append(job.chunks);
    }
    left -= longestFrame;
    alpha_ = alpha_ || job.blend;  // a transparent form has a transparent pixel
    if (left > 0 && failure.empty() && stillChunks_.empty()) {
        Picture pixel(1, 1);
        if (!pixel.ok) {
            return fail("out of memory");
        }
        pixel.row(0)[0] = clearPixel;
        std::vector<unsigned char> encoded;
        pixel.picture.writer = appendEncoded;
        pixel.picture.custom_ptr = &encoded;
        bool alpha = false;
        if (!WebPEncode(&w.stillConfig, &pixel.picture) || !takeImageChunks(encoded, stillChunks_, alpha)) {
            return fail(std::string("libwebp: ") + encodingErrorText(pixel.picture.error_code));
        }
        alpha_ = alpha_ || alpha;
    }
    for (; left > 0 && failure.empty(); left -= longestFrame) {
        const FramePlacement still{0, 0, 1, 1, std::min(left, longestFrame), true};
        failure = append(frameHeader(still, stillChunks_.size()));
        if (failure.empty()) {
            failure = append(stillChunks_);
        }
    }
    if (!failure.empty()) {
        return failure;
    }
    picturesWritten_ += job.pages;
    std::lock_guard<std::mutex> held(w.lock);
    job.state = State::free;
    ++w.head;
    return "";
}

// Writes the encoded frames at the head of the ring, in order, waiting as
// `wait` says: for none, for a free slot for the next page, or for every
// frame queued.
std::string AnimationEncoder::writeReady(Wait wait) {
    AnimationWork& w = *work_;
    const long long slots = static_cast<long long>(w.jobs.size());
    for (;;) {
        {
            std::unique_lock<std::mutex> held(w.lock);
            for (;;) {
                if (!w.failure.empty()) {
                    const std::string cause = w.failure;
                    held.unlock();
                    return fail(cause);
                }
                const AnimationJob& head = w.job(w.head);
                if (w.head < w.next && head.state == State::done && encodedAsDecided(head) && head.endKnown) {
                    break;
                }
                // Only the latest frame waits for its end, and it leaves a
                // slot free: waiting for room ends.
                const bool enough = wait == Wait::none || (wait == Wait::forRoom && w.next - w.head < slots) ||
                    (wait == Wait::forAll && w.head == w.next);
                if (enough) {
                    return "";
                }
                w.jobDone.wait(held);
            }
        }
        const std::string failure = writeHead();
        if (!failure.empty()) {
            return failure;
        }
    }
}

std::string AnimationEncoder::add(const PackedColor* page, long long timestampMs) {
    if (!failure_.empty()) {
        return failure_;
    }
    if (finished_) {
        return fail("the animation is finished");
    }
    if (timestampMs < 0 || timestampMs > longestAnimation) {
        return fail("a frame's time is beyond what a WebP animation can hold");
    }
    const bool started = gathering_ || work_->next > 0;
    if (started && timestampMs < lastMs_) {
        return fail("a frame's time is earlier than the one before");
    }
    lastMs_ = timestampMs;
    if (gathering_ && timestampMs == gatheredMs_) {
        gather(page);  // the page gathered before would show for no time
        ++gatheredPages_;
        return writeReady(Wait::none);
    }
    if (gathering_) {
        promote();
    }
    const std::string failure = writeReady(Wait::forRoom);
    if (!failure.empty()) {
        return failure;
    }
    gather(page);
    gathering_ = true;
    gatheredMs_ = timestampMs;
    gatheredPages_ = 1;
    return "";
}

std::string AnimationEncoder::finish(long long endMs) {
    if (!failure_.empty()) {
        return failure_;
    }
    if (finished_) {
        return fail("the animation is finished");
    }
    AnimationWork& w = *work_;
    if (!gathering_ && w.next == 0) {
        return fail("the animation has no pictures");
    }
    if (endMs < lastMs_) {
        return fail("the animation ends before its last frame begins");
    }
    if (endMs > longestAnimation) {
        return fail("the animation is longer than a WebP animation can be");
    }
    if (gathering_ && gatheredMs_ == endMs) {
        // The last page would show for no time: the frame before shows on.
        if (w.next == 0) {
            return fail("the animation is shorter than a millisecond, the shortest time a frame can show");
        }
        gathering_ = false;
        w.job(w.next - 1).pages += gatheredPages_;
        w.job(w.next).state = State::free;
    } else if (gathering_) {
        promote();
    }
    AnimationJob& last = w.job(w.next - 1);
    last.endMs = endMs;
    last.endKnown = true;
    std::string failure = writeReady(Wait::forAll);
    if (!failure.empty()) {
        return failure;
    }
    const std::vector<unsigned char> size = riffSize(written_);
    const unsigned char flags = vp8xFlags(alpha_);
    if (!out_.patch(riffSizeOffset, size.data(), size.size()) || !out_.patch(vp8xFlagsOffset, &flags, 1)) {
        return fail(out_.failure());
    }
    finished_ = true;
    return "";
}

}  // namespace capture
