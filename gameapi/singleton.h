// CZTSingleton<T>: the base of the API's two process-wide objects, the transport and the client
// object. T::GetInstance() builds T at the first call and never destroys it; threads that call it
// at once wait for the one build instead of building twice. A build that throws gives null, and the
// next caller tries again.
#pragma once

template <class T>
class CZTSingleton {
public:
    virtual ~CZTSingleton() = default;

    static T* GetInstance() noexcept {
        try {
            static T* const instance = new T();
            return instance;
        } catch (...) {
            return nullptr;
        }
    }
};
