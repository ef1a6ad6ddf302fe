// SPDX-License-Identifier: MIT
#pragma once

// PI_UNDER_ASAN is defined when AddressSanitizer instruments the build, with gcc or clang.
#if defined(__SANITIZE_ADDRESS__)
#define PI_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PI_UNDER_ASAN 1
#endif
#endif

// PI_UNDER_TSAN likewise for ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
#define PI_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PI_UNDER_TSAN 1
#endif
#endif

#ifdef PI_UNDER_ASAN
#include <cstddef>
// Declared here because GCC ships the sanitizer run time without this header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
