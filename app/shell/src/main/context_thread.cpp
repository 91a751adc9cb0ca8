/*
 * Runs a context-building function on its own thread with an 8 MiB stack and waits for it to
 * finish. The thread reports through a job record that lives on the caller's stack: either the
 * built context or the text of what was thrown. Failing to start the thread, or a build that
 * throws, ends the process with status 101 through _Exit, so no exit handlers or destructors run.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "main/startup.h"

namespace tovalin {
namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;

struct ContextJob {
  const std::function<shell::Context()>* build;
  std::optional<shell::Context> context;
  std::string panic;
};

// Catching everything here keeps an exception from leaving the thread function, which would
// terminate the process without the startup message.
void* run_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "tovalin-context");
  try {
    job->context = (*job->build)();
  } catch (const std::exception& error) {
    job->panic = error.what();
  } catch (...) {
    job->panic = "unknown error";
  }
  return nullptr;
}

}  // namespace

shell::Context build_context_on_thread(const std::function<shell::Context()>& build) {
  ContextJob job{&build, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::_Exit(101);
  }
  // The job is read only after the join, since the thread writes it.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr,
                 "[startup] the generated application context panicked during creation: %s\n",
                 job.panic.c_str());
    // The message is flushed by hand because _Exit does not flush streams.
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace tovalin
