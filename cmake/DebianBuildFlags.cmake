# Debian's hardening flags, as dpkg-buildflags gives them to a package with every hardening feature
# on: fortified libc calls, stack protector, format checks, RELRO with BIND_NOW (PIE is the
# compiler's default there). Everything built here gets them, so the tests run what is packaged.
# The optimisation and debug levels stay the build type's; the file prefix map is left out, since
# it names the folder CMake was first run from.
find_program(PELMORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT PELMORA_DPKG_BUILDFLAGS)
  return()
endif()

function(pelmora_dpkg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${PELMORA_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${text}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g|ffile-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

pelmora_dpkg_buildflags(CPPFLAGS cpp_flags)
pelmora_dpkg_buildflags(CFLAGS c_flags)
pelmora_dpkg_buildflags(CXXFLAGS cxx_flags)
pelmora_dpkg_buildflags(LDFLAGS ld_flags)
add_compile_options(${cpp_flags} "$<$<COMPILE_LANGUAGE:C>:${c_flags}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${cxx_flags}>")
add_link_options(${ld_flags})
message(STATUS "Debian hardening flags: ${cpp_flags} ${cxx_flags} ${ld_flags}")
