// A library that runs a callback on a thread it creates itself, outside
// Python, and joins that thread when the library is unloaded at the process's
// exit, after the interpreter has finalized: what a C library with a worker
// of its own, or an embedding host, does.  Loaded by the shutdown tests with
// ctypes.  It reports on a file descriptor: when the worker's thread-specific
// data is released (the thread ended through the C library) and when the join
// returned.

#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace {

pthread_t worker;
bool started = false;
int report_fd = -1;
pthread_key_t worker_key;

void report(const char* text) {
    if (report_fd >= 0 && write(report_fd, text, std::strlen(text)) < 0) report_fd = -1;
}

void worker_data_released(void*) { report("the worker's thread-specific data was released\n"); }

void* run(void* callback) {
    pthread_setspecific(worker_key, &worker_key);
    reinterpret_cast<void (*)()>(callback)();
    report("the callback returned\n");
    return nullptr;
}

[[gnu::destructor]] void join_worker() {
    if (!started) return;
    pthread_join(worker, nullptr);
    report("joined\n");
}

}  // namespace

// Starts the worker, which calls `callback` once; its reports go to `fd`.
// 0 when the worker runs, -1 when it could not be started.
extern "C" [[gnu::visibility("default")]] int start_worker(void (*callback)(), int fd) {
    report_fd = fd;
    if (started || pthread_key_create(&worker_key, &worker_data_released) != 0) return -1;
    started = pthread_create(&worker, nullptr, &run, reinterpret_cast<void*>(callback)) == 0;
    return started ? 0 : -1;
}
