// QUOR_TSAN is 1 in a ThreadSanitizer build: the few places that the race detector cannot follow
// (calls it does not intercept, children that share our memory) take a form it understands there.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QUOR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUOR_TSAN 1
#endif
#endif
#ifndef QUOR_TSAN
#define QUOR_TSAN 0
#endif
