#pragma once
// Runs code that should never wait on a FIFO, and frees it when it does: a
// watcher opens both ends of the FIFO after a grace period, so a blocked
// open for reading or writing goes on (and reads an empty file), and the
// test learns that the code had waited instead of hanging for ever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvk::test {

inline bool MakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0644) == 0;
}

// How many times `body` had to be freed from an open of `fifo` (0 when it
// never waited). `grace_ms` is far longer than any open that does not wait.
inline int TimesBlockedOnFifo(const std::string& fifo, const std::function<void()>& body,
                              int grace_ms = 2000) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int freed = 0;
    std::vector<int> readers;  // kept open until the end: a writer never meets a closed pipe
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::milliseconds(grace_ms), [&] { return done; })) {
            ++freed;
            lock.unlock();
            // Our reader lets a blocked writer's open go on; our writer lets a
            // blocked reader's open go on, and closing it gives that reader
            // the end of the file.
            const int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) close(w);
            lock.lock();
            if (r >= 0) readers.push_back(r);
        }
        for (int r : readers) close(r);
    });
    try {
        body();
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watcher.join();
        throw;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watcher.join();
    return freed;
}

}  // namespace cvk::test
