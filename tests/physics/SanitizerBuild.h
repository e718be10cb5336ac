// Whether the test binary runs under AddressSanitizer, where every step
// costs several times as much: the long sweeps take fewer cases there.
#ifndef TESTS_PHYSICS_SANITIZER_BUILD_H
#define TESTS_PHYSICS_SANITIZER_BUILD_H

#if defined(__SANITIZE_ADDRESS__)
#define ZIBRO_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIBRO_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef ZIBRO_TEST_UNDER_ASAN
#define ZIBRO_TEST_UNDER_ASAN 0
#endif

constexpr bool kUnderSanitizer = ZIBRO_TEST_UNDER_ASAN != 0;

#endif
