// Whether the tests are built with AddressSanitizer, whose shadow memory
// needs far more address space than an address-space limit leaves, and which
// brings allocation functions of its own.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZOE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOE_TEST_UNDER_ASAN 1
#endif
#endif

namespace zoe::test {

#ifdef ZOE_TEST_UNDER_ASAN
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace zoe::test
