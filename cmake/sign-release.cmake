# Run at install time, after the binaries are installed (cpack's staged
# copies, before it packs them): where VELMOR_SIGN_PKCS12 is set in the
# environment, tools/sign-release.sh signs every program and library at the
# top of the install folder; where it is not, nothing changes. VELMOR_SOURCE
# names the source tree.
if("$ENV{VELMOR_SIGN_PKCS12}" STREQUAL "")
    return()
endif()
file(GLOB velmor_signed_files LIST_DIRECTORIES false
    "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.exe" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
if(NOT velmor_signed_files)
    message(FATAL_ERROR "signing: no program or library in $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
endif()
execute_process(COMMAND sh "${VELMOR_SOURCE}/tools/sign-release.sh" ${velmor_signed_files}
    RESULT_VARIABLE velmor_sign_result)
if(NOT velmor_sign_result EQUAL 0)
    message(FATAL_ERROR "signing failed (above): no release is packed")
endif()
