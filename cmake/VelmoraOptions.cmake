# Compile settings shared by every target of the project.
add_library(velmora_options INTERFACE)
target_compile_features(velmora_options INTERFACE cxx_std_20)
target_include_directories(velmora_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(velmora_options INTERFACE
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER QT_DISABLE_DEPRECATED_BEFORE=0x060400
    JSON_USE_IMPLICIT_CONVERSIONS=0)
# -Wno-missing-field-initializers: GCC 12 warns on every partial designated initializer of a Changes struct.
target_compile_options(velmora_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELMORA_SANITIZE)
    target_compile_options(velmora_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
endif()

# The fuzz targets see coverage only of code compiled with the fuzzer's instrumentation: the whole core library.
if(VELMORA_BUILD_FUZZERS)
    target_compile_options(velmora_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
