// The single-instance bases of the managers. T derives from one of them and is reached through
// T::GetInstance(); a T with a non-public constructor befriends its base.
//
//   Singleton<T>        a static object, built at the first call, destroyed at process exit
//   Singleton2<T>       a heap object built at the first call and never destroyed; a creation that
//                       fails stops the process
//   AtomicSingleton<T>  a heap object built at the first call and never destroyed; a creation that
//                       fails gives null, and the next caller tries again
//
// All three are safe for a first use from several threads at once: C++ builds a function-local
// static exactly once, makes concurrent first callers wait for it (no spinning), and lets the next
// caller retry when the build ends in an exception.
#pragma once

#include <cstdlib>
#include <new>

template <class T>
class Singleton {
public:
    virtual ~Singleton() = default;

    static T* GetInstance() {
        static T instance;
        return &instance;
    }
};

template <class T>
class Singleton2 {
public:
    virtual ~Singleton2() = default;

    static T* GetInstance() noexcept {
        static T* const instance = Create();
        return instance;
    }

private:
    static T* Create() noexcept {
        try {
            return new T();
        } catch (...) {
            std::abort();  // nothing can go on without the instance
        }
    }
};

template <class T>
class AtomicSingleton {
public:
    virtual ~AtomicSingleton() = default;

    static T* GetInstance() noexcept {
        try {
            static T* const instance = new T();  // a throw leaves it unbuilt for the next caller
            return instance;
        } catch (...) {
            return nullptr;
        }
    }
};
