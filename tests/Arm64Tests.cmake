# The ARM64 build's tests: what ships, checked as files on Linux, and the
# tool run end to end under arm64 Wine in the arm64 root.
file(GLOB llvm_folders LIST_DIRECTORIES true /usr/lib/llvm-*/bin)
find_program(VELMOR_LLVM_READOBJ NAMES llvm-readobj HINTS ${llvm_folders} REQUIRED)
add_test(NAME Arm64Image
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/arm64-image.sh" "${VELMOR_LLVM_READOBJ}"
        "$<TARGET_FILE:Velmor>" "$<TARGET_FILE:difxapi>" "${PROJECT_VERSION}"
        "$<IF:$<CONFIG:Release,MinSizeRel>,1,0>")
