# The ARM64 build's tests: what ships, checked as files on Linux, and the
# tool run end to end under arm64 Wine in the arm64 root that
# tools/arm64-root.sh makes (VELMOR_ARM64_ROOT); the GoogleTest suites need a
# C++ library, which this target does not have.
file(GLOB llvm_folders LIST_DIRECTORIES true /usr/lib/llvm-*/bin)
find_program(VELMOR_LLVM_READOBJ NAMES llvm-readobj HINTS ${llvm_folders} REQUIRED)
add_test(NAME Arm64Image
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/arm64-image.sh" "${VELMOR_LLVM_READOBJ}"
        "$<TARGET_FILE:Velmor>" "$<TARGET_FILE:difxapi>" "${PROJECT_VERSION}"
        "$<IF:$<CONFIG:Release,MinSizeRel>,1,0>")

# The device helper, test-only, in standin/: the other builds' VelmorDevice.exe
# (plain code), under the name that the end-to-end check gives it.
add_executable(VelmorArm64Device VelmorDevice.cpp RootDeviceCore.cpp)
target_link_libraries(VelmorArm64Device PRIVATE velmor_build_settings setupapi)
target_link_options(VelmorArm64Device PRIVATE -municode)

set(VELMOR_ARM64_ROOT "${PROJECT_SOURCE_DIR}/build/arm64-root/root" CACHE PATH
    "The arm64 Debian 13 root with arm64 Wine (tools/arm64-root.sh)")
# Skipped (77) where there is no arm64 root, unless VELMOR_ARM64_ROOT_REQUIRED=1.
add_test(NAME Arm64EndToEnd
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/arm64-end-to-end.sh" "${VELMOR_ARM64_ROOT}"
        "$<TARGET_FILE:Velmor>" "$<TARGET_FILE:difxapi>" "$<TARGET_FILE:VelmorArm64Device>")
set_tests_properties(Arm64EndToEnd PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)
