// State of one thread, for the few records that belong to the thread that
// runs a request (the SIGTERM sweep runs on a thread of its own).
//
// Not thread_local: with mingw-w64's emulated TLS, the storage of a
// thread_local object is freed at thread exit before the object's
// destructor runs, so destroying a std::set or std::vector there reads
// freed memory (GCC bug 80816, mingw-w64 bug 527). Here the thread's object
// lives on the heap, and a pthread key's destructor, which is handed the
// pointer itself, deletes it when the thread ends. The main thread's object
// lasts until the process ends.
#pragma once

#include <pthread.h>

namespace hitname {

template <class T>
class PerThread {
 public:
  // A key is never deleted, so the object needs no destructor of its own
  // and registers nothing to run at exit.
  PerThread() { keyMade_ = pthread_key_create(&key_, &destroy) == 0; }
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;

  // This thread's object, made on first use.
  T& get() {
    if (!keyMade_) return fallback();
    if (void* held = pthread_getspecific(key_)) return *static_cast<T*>(held);
    T* made = new T();
    if (pthread_setspecific(key_, made) != 0) {
      delete made;
      return fallback();
    }
    return *made;
  }

 private:
  static void destroy(void* held) { delete static_cast<T*>(held); }
  // Only where the system ran out of keys or of memory for a key's value:
  // the thread's object is then never destroyed. A pointer alone is safe in
  // emulated TLS, having no destructor.
  static T& fallback() {
    thread_local T* own = nullptr;
    if (!own) own = new T();
    return *own;
  }

  pthread_key_t key_{};
  bool keyMade_ = false;
};

}  // namespace hitname
