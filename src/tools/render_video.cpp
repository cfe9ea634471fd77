/*
 * Plays a chart offline, step by step, and encodes its pictures and sound into one video file.
 * CheckVideoOptions has to run first: it refuses contradictory options and settles the frame rate,
 * frame period and sample rate that RenderVideo takes as given. RenderVideo writes to a temporary
 * file beside the output and renames it once the encoder has finished, so a failed or interrupted
 * run leaves an existing output as it was.
 */
#include "tools/render_video.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "chart/chart_model.h"
#include "gfx/surface.h"
#include "shell/app.h"

namespace cvk {

namespace {

// Keeps the signal's number rather than a plain flag, so that RenderVideo can raise the same
// signal again; 0 means none has arrived.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int signal) {
    gInterrupted = signal;
}

// SIGINT and SIGTERM set a flag the frame loop reads, for as long as the
// guard lives; the handlers before it come back afterwards.
class InterruptGuard {
  public:
    InterruptGuard() {
        gInterrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

bool IsX264Preset(const std::string& p) {
    for (const char* name : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium",
                             "slow", "slower", "veryslow", "placebo"})
        if (p == name) return true;
    return false;
}

// The temporary file beside `out` the video is written to before it takes
// out's name: created new (never an existing file or a link), with the
// permissions a new file gets. -1 with errno set when it cannot be made.
int CreateBeside(const std::string& out, std::string& tempPath) {
    const size_t slash = out.rfind('/');
    // The directory keeps its slash, and is empty for a bare name. Staying in out's directory
    // keeps both names on one file system, which rename needs: a/b.mp4 gives a/.b.mp4.XXXXXX.part.
    const std::string dir = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    std::string name = dir + "." + base + ".XXXXXX.part";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    // mkstemps replaces the six X's in the buffer itself, hence the writable copy; 5 is the length
    // of the .part suffix behind them.
    const int fd = ::mkstemps(buf.data(), 5);
    if (fd < 0) return -1;
    // The mask can be read only by setting it, so it is put back at once. mkstemps creates the
    // file as 0600; with a mask of 022 it becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // Set on success alone: an empty path tells RenderVideo that there is no file to remove.
    tempPath = buf.data();
    return fd;
}

// 65 gives 1:05 and 3725 gives 1:02:05. The negated comparison also catches NaN, which shows as
// 0:00 like a negative value or one above 99:59:59.
std::string ClockText(double seconds) {
    if (!(seconds >= 0) || seconds > 359999) seconds = 0;
    const auto whole = static_cast<int64_t>(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    }
    return text;
}

}  // namespace

// The container is settled first, since the checks on --lossless, CRF, preset and sound rate
// depend on it. On a failure o may already be partly changed.
int CheckVideoOptions(RenderVideoOptions& o, bool rateGiven, bool frameMsGiven, bool fpsGiven) {
    VideoEncodeOptions& e = o.encode;
    if (!VideoContainerOf(o.out, e.container)) {
        std::fprintf(stderr, "corvink-chart: %s: not a video name (.mp4, .webm or .mkv)\n",
                     o.out.c_str());
        return 2;
    }
    if (e.lossless && e.container != VideoContainer::kMkv) {
        std::fprintf(stderr, "corvink-chart: --lossless writes .mkv only: %s\n", o.out.c_str());
        return 2;
    }
    if (e.lossless && (e.crf >= 0 || e.bitrate > 0 || !e.preset.empty())) {
        std::fprintf(stderr, "corvink-chart: --lossless takes no --crf, --bitrate or --preset\n");
        return 2;
    }
    if (e.crf >= 0 && e.bitrate > 0) {
        std::fprintf(stderr, "corvink-chart: give --crf or --bitrate, not both\n");
        return 2;
    }
    const bool vp9 = e.container == VideoContainer::kWebm;
    // The option table admits up to 63 for VP9; H.264's lower limit can be tested only now that
    // the container is known.
    if (!vp9 && e.crf > 51) {
        std::fprintf(stderr, "corvink-chart: bad --crf: %d (0 to 51 for H.264)\n", e.crf);
        return 2;
    }
    // Equality refuses both mismatches: an x264 name for VP9 (true == true) and any other name for
    // H.264 (false == false).
    if (!e.preset.empty() && vp9 == IsX264Preset(e.preset)) {
        std::fprintf(stderr, "corvink-chart: bad --preset: %s (%s)\n", e.preset.c_str(),
                     vp9 ? "realtime, good or best for VP9" : "one of x264's presets for H.264");
        return 2;
    }
    if (e.fpsNum <= 0 || e.fpsNum / e.fpsDen > 1000) {
        std::fprintf(stderr, "corvink-chart: bad --fps\n");
        return 2;
    }
    // Opus carries 48 kHz only.
    if (!rateGiven) o.play.rate_hz = 48000;
    if (vp9 && o.play.rate_hz != 48000) {
        std::fprintf(stderr, "corvink-chart: .webm sound is 48000 Hz: bad --rate: %u\n",
                     o.play.rate_hz);
        return 2;
    }
    if (frameMsGiven && fpsGiven) {
        std::fprintf(stderr, "corvink-chart: give --fps or --frame-ms, not both\n");
        return 2;
    }
    // A given period stands and the rate follows from it: 16.667 ms gives 59999/1000, 20 ms gives
    // 50000/1000.
    if (frameMsGiven) {
        // The frame rate the period gives, as a fraction of thousandths.
        e.fpsNum = static_cast<int32_t>(std::llround(1000000.0 / o.play.frame_ms));
        e.fpsDen = 1000;
    } else {
        o.play.frame_ms = 1000.0 * e.fpsDen / e.fpsNum;
    }
    // Lowest terms: 59940/1000 has the divisor 20 and becomes 2997/50.
    const int32_t g = std::gcd(e.fpsNum, e.fpsDen);
    e.fpsNum /= g;
    e.fpsDen /= g;
    e.rate_hz = o.play.rate_hz;
    o.play.pictures = true;
    return 0;
}

// The chart is loaded before the temporary file is made, so a chart that cannot be played leaves
// nothing behind. Encoder failures return 2 for a write fault and 3 otherwise.
int RenderVideo(const RenderVideoOptions& o) {
    using Clock = std::chrono::steady_clock;
    const std::string& out = o.out;
    struct stat st {};
    // Refused before the load, because the rename onto a directory would fail only after the whole
    // encoding. A stat that fails is no error: the output need not exist yet.
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "corvink-chart: cannot write %s: %s\n", out.c_str(),
                     std::strerror(EISDIR));
        return 2;
    }
    // The codecs' own chatter stays off the terminal: a failure is reported
    // in the one line below.
    av_log_set_level(AV_LOG_QUIET);
    // A signal that arrives during a successful load is noticed at the frame loop's first test.
    InterruptGuard interrupts;
    std::string temp;
    try {
        OfflineSession session(o.play);
        const ToolLoadResult loaded = session.load();
        if (loaded != ToolLoadResult::kUnreadable)
            std::fputs(LoadSummaryLine("corvink-chart", o.play.chartPath,
                                       session.app().chartTool.loadReport)
                           .c_str(),
                       stderr);
        switch (loaded) {
            case ToolLoadResult::kUnreadable:
                std::fprintf(stderr, "corvink-chart: cannot read %s\n", o.play.chartPath.c_str());
                return 2;
            case ToolLoadResult::kNoObject:
                std::fprintf(stderr, "corvink-chart: %s holds no object\n",
                             o.play.chartPath.c_str());
                return 1;
            case ToolLoadResult::kRefused:
                std::fprintf(stderr, "corvink-chart: %s: %s\n", o.play.chartPath.c_str(),
                             session.app().chart.loadError.c_str());
                return 2;
            case ToolLoadResult::kLoaded:
                break;
        }
        App& app = session.app();
        const Surface& picture = app.display.backBuffer;

        const int fd = CreateBeside(out, temp);
        if (fd < 0) {
            std::fprintf(stderr, "corvink-chart: cannot write %s: %s\n", out.c_str(),
                         std::strerror(errno));
            return 2;
        }
        // A copy, because o is const and the picture's size is known only after the load.
        VideoEncodeOptions encode = o.encode;
        encode.width = picture.width;
        encode.height = picture.height;
        VideoWriter writer;
        auto drop = [&] {
            writer.abandon();
            ::unlink(temp.c_str());
        };
        if (!writer.open(fd, encode)) {
            drop();
            std::fprintf(stderr, "corvink-chart: cannot write %s: %s\n", out.c_str(),
                         writer.error().c_str());
            return writer.writeFault() ? 2 : 3;
        }

        const uint32_t rate = o.play.rate_hz;
        const double limitSeconds =
            o.maxSeconds > 0 ? o.maxSeconds : double(WavFile::kMaxFrames) / rate;
        const auto maxFrames = static_cast<uint64_t>(limitSeconds * rate);
        const double startChart = app.play.nowTime.toDouble();
        // At least 1, so the division for the progress cannot be by zero.
        const double chartSpan = std::max(1.0, app.chart.playTime.toDouble() - startChart);
        const bool progress = !o.quiet && ::isatty(2);
        const Clock::time_point began = Clock::now();
        Clock::time_point shown = began;

        std::vector<int16_t> pcm;
        uint64_t samples = 0;
        bool tooLong = false, ok = true;
        while (session.playState() != kStateIdle && !gInterrupted) {
            // Read before the step runs, so the picture is stamped with the time its step starts
            // from.
            const int64_t at_ms = session.elapsed_ms();
            session.frame(session.nextStep());
            pcm.clear();
            session.takeAudio(pcm);
            size_t frames = pcm.size() / 2;
            // samples never exceeds maxFrames, so the subtraction cannot wrap. With a limit of
            // 480000, 479800 written and 800 new frames, 200 are kept and the loop ends.
            if (frames > maxFrames - samples) {
                frames = static_cast<size_t>(maxFrames - samples);
                tooLong = true;
            }
            // Cut at the limit: a picture from past the sound's end is left out.
            ok = (tooLong && double(at_ms) * rate >= double(maxFrames) * 1000.0) ||
                 writer.addFrame(picture, at_ms);
            ok = ok && writer.addAudio(pcm.data(), frames);
            samples += frames;
            if (!ok || tooLong) break;
            if (progress) {
                const Clock::time_point now = Clock::now();
                if (now - shown >= std::chrono::milliseconds(250)) {
                    shown = now;
                    const double wall = std::chrono::duration<double>(now - began).count();
                    const double played = session.elapsed_ms() / 1000.0;
                    const double speed = wall > 0 ? played / wall : 0;
                    const double done = std::clamp(
                        (app.play.nowTime.toDouble() - startChart) / chartSpan, 0.0, 1.0);
                    // Chart time left, in seconds, divided by the playback rate and then by the
                    // encoding speed: 60 s of chart at 200 % is 30 s of play, and at 3x real time
                    // 10 s of waiting.
                    const double left = speed > 0 ? (1.0 - done) * chartSpan / 1000.0 /
                                                        (app.settings.playSpeed * 0.01) / speed
                                                  : 0;
                    std::fprintf(stderr, "\r\033[K%3d%%  %llu frames  %.1fx real time  %s left",
                                 static_cast<int>(done * 100),
                                 static_cast<unsigned long long>(writer.framesWritten()), speed,
                                 ClockText(left).c_str());
                    std::fflush(stderr);
                }
            }
        }
        if (progress) std::fprintf(stderr, "\r\033[K");
        // Tested before ok, so an interrupt takes precedence over an encoding failure.
        if (gInterrupted) {
            drop();
            std::fprintf(stderr, "corvink-chart: interrupted; %s not written\n", out.c_str());
            // Ended by the signal, as the shell expects of an interrupted command.
            const int signal = gInterrupted;
            // With the default action back, raise normally ends the process here without running
            // destructors, which is why the file is dropped and the message printed first. The
            // return serves a blocked signal: 130 for SIGINT.
            std::signal(signal, SIG_DFL);
            std::raise(signal);
            return 128 + signal;
        }
        const double end_ms = double(samples) * 1000.0 / rate;
        if (!ok || !writer.finish(end_ms)) {
            // Reason and kind are read before drop() abandons the writer.
            const std::string why = writer.error();
            const bool writeFault = writer.writeFault();
            drop();
            std::fprintf(stderr, "corvink-chart: cannot write %s: %s\n", out.c_str(), why.c_str());
            return writeFault ? 2 : 3;
        }
        if (::rename(temp.c_str(), out.c_str()) != 0) {
            // Saved because unlink may overwrite errno.
            const int e = errno;
            ::unlink(temp.c_str());
            std::fprintf(stderr, "corvink-chart: cannot write %s: %s\n", out.c_str(),
                         std::strerror(e));
            return 2;
        }
        // The temporary name no longer exists; cleared, it keeps the handler below from removing
        // anything.
        temp.clear();
        // The shortened video is complete and stays in place, but the status still reports the
        // cut.
        if (tooLong) {
            std::fprintf(stderr, "corvink-chart: %s plays longer than %.0f s; %s holds the start\n",
                         o.play.chartPath.c_str(), limitSeconds, out.c_str());
            return 2;
        }
        if (!o.quiet) {
            const double wall = std::chrono::duration<double>(Clock::now() - began).count();
            std::fprintf(stderr,
                         "%s: %llu frames %dx%d at %g fps, %s %.3f s at %u Hz, %.1fx real time\n",
                         out.c_str(), static_cast<unsigned long long>(writer.framesWritten()),
                         writer.paddedWidth(), writer.paddedHeight(),
                         double(encode.fpsNum) / encode.fpsDen, VideoCodecNames(encode).c_str(),
                         end_ms / 1000.0, rate, wall > 0 ? end_ms / 1000.0 / wall : 0.0);
        }
    } catch (const ProcessExit& e) {
        // Unwinding has already destroyed the writer and the session; the partly written file is
        // what remains to be removed.
        if (!temp.empty()) ::unlink(temp.c_str());
        return e.code == 0 ? 0 : 3;
    }
    return 0;
}

}  // namespace cvk
