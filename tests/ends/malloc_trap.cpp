// A preloaded allocator for the test of a crash inside the allocator: every
// malloc, calloc, realloc and free runs under one lock of its own (as
// glibc's arena lock), and after SIGUSR2 the next allocation raises SIGSEGV
// with that lock held. A fatal-signal path that allocates or frees then
// waits on the lock for ever; one that does not ends at once.
//
//   LD_PRELOAD=libkel_malloc_trap.so program   (then kill -USR2 <pid>)
#include <pthread.h>
#include <signal.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
volatile sig_atomic_t g_armed = 0;

void Arm(int) { g_armed = 1; }

// Runs with the lock held: the crash comes from inside the allocator.
void CrashWhenArmed() {
  if (g_armed == 0) return;
  g_armed = 0;
  raise(SIGSEGV);
}

__attribute__((constructor)) void InstallTrigger() {
  struct sigaction arm {};
  arm.sa_handler = Arm;
  sigemptyset(&arm.sa_mask);
  arm.sa_flags = SA_RESTART;
  sigaction(SIGUSR2, &arm, nullptr);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  pthread_mutex_lock(&g_lock);
  CrashWhenArmed();
  void* block = __libc_malloc(size);
  pthread_mutex_unlock(&g_lock);
  return block;
}

void* calloc(std::size_t count, std::size_t size) {
  pthread_mutex_lock(&g_lock);
  CrashWhenArmed();
  void* block = __libc_calloc(count, size);
  pthread_mutex_unlock(&g_lock);
  return block;
}

void* realloc(void* block, std::size_t size) {
  pthread_mutex_lock(&g_lock);
  CrashWhenArmed();
  void* moved = __libc_realloc(block, size);
  pthread_mutex_unlock(&g_lock);
  return moved;
}

void free(void* block) {
  pthread_mutex_lock(&g_lock);
  __libc_free(block);
  pthread_mutex_unlock(&g_lock);
}

}  // extern "C"
