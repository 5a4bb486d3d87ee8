# The release archive: `cmake --build <build> --target package` packs the executable beside its
# payload (files/x64/unicode/), the README with its pages (docs/), a VERSION file (the release version and a line end) and a
# SHA256SUMS file covering every other file, as <name>-<version>-win64.zip for the Windows build
# (<name>-<version>-win64-signed.zip when signed) and <name>-<version>-Linux.tar.gz for the others.
# A SHA256SUMS file beside the archive, in the build folder, holds the archive's checksum.
#
# Signing (Windows build only): configured with -DKVN_SIGN_CERT=<certificate> -DKVN_SIGN_KEY=<key>,
# the executable is Authenticode-signed with osslsigncode before it is packed; the build's own
# executable stays unsigned, so what a rebuild from source gives can still be compared with it.
#   KVN_SIGN_PASSWORD_FILE  a file holding the key's password
#   KVN_SIGN_TIMESTAMP_URL  a time-stamping server (RFC 3161), so the signature outlives the
#                           certificate

set(KVN_SIGN_CERT "" CACHE FILEPATH "Certificate (PEM or DER) to sign the Windows executable with")
set(KVN_SIGN_KEY "" CACHE FILEPATH "Private key (PEM or DER) matching KVN_SIGN_CERT")
set(KVN_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of KVN_SIGN_KEY, if it has one")
set(KVN_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server for the signature")

set(kvn_release_component release)
set(kvn_executable_name "$<TARGET_FILE_NAME:kvn_deployment>")

if(KVN_SIGN_CERT OR KVN_SIGN_KEY)
  if(NOT WIN32)
    message(FATAL_ERROR "KVN_SIGN_CERT and KVN_SIGN_KEY sign the Windows executable: use them with the windows preset")
  endif()
  if(NOT KVN_SIGN_CERT OR NOT KVN_SIGN_KEY)
    message(FATAL_ERROR "signing needs both KVN_SIGN_CERT and KVN_SIGN_KEY")
  endif()
  foreach(file IN ITEMS KVN_SIGN_CERT KVN_SIGN_KEY KVN_SIGN_PASSWORD_FILE)
    if(${file} AND NOT EXISTS "${${file}}")
      message(FATAL_ERROR "${file}: no such file: ${${file}}")
    endif()
  endforeach()
  find_program(KVN_OSSLSIGNCODE osslsigncode REQUIRED)

  set(sign_options -certs "${KVN_SIGN_CERT}" -key "${KVN_SIGN_KEY}" -h sha256
                   -n "Korvane Deployment Tool")
  if(KVN_SIGN_PASSWORD_FILE)
    list(APPEND sign_options -readpass "${KVN_SIGN_PASSWORD_FILE}")
  endif()
  if(KVN_SIGN_TIMESTAMP_URL)
    list(APPEND sign_options -ts "${KVN_SIGN_TIMESTAMP_URL}")
  endif()
  # Signed into a file of its own, then renamed: a failed signing leaves no half-written executable.
  set(signed_dir "${CMAKE_BINARY_DIR}/signed")
  set(signed "${signed_dir}/kvn_my.deployment.x64.exe")
  add_custom_command(
    OUTPUT "${signed}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${signed_dir}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${signed}.part"
    COMMAND "${KVN_OSSLSIGNCODE}" sign ${sign_options} -in "$<TARGET_FILE:kvn_deployment>" -out "${signed}.part"
    COMMAND ${CMAKE_COMMAND} -E rename "${signed}.part" "${signed}"
    DEPENDS kvn_deployment "$<TARGET_FILE:kvn_deployment>" "${KVN_SIGN_CERT}" "${KVN_SIGN_KEY}"
    COMMENT "Signing kvn_my.deployment.x64.exe"
    VERBATIM)
  add_custom_target(kvn_signed ALL DEPENDS "${signed}")
  install(PROGRAMS "${signed}" DESTINATION . COMPONENT ${kvn_release_component})
else()
  install(TARGETS kvn_deployment RUNTIME DESTINATION . COMPONENT ${kvn_release_component})
endif()

# The payload this tool deploys. (The sample payload stands in for the driver's files.)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/sample/files/x64/unicode/" DESTINATION files/x64/unicode
        COMPONENT ${kvn_release_component})
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION . COMPONENT ${kvn_release_component})
# The pages the README links to, and their pictures, so its links hold inside the archive too.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION docs COMPONENT ${kvn_release_component})
file(WRITE "${CMAKE_BINARY_DIR}/release/VERSION" "${PROJECT_VERSION}\n")
install(FILES "${CMAKE_BINARY_DIR}/release/VERSION" DESTINATION . COMPONENT ${kvn_release_component})
# Last: the checksums of everything installed before it.
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KvnChecksums.cmake" COMPONENT ${kvn_release_component})

# Fixed modes whatever the umask. Times, owners and the order of entries are fixed once CPack has
# written the archive: one time for every entry (KvnPackageTime.cmake), then the archive rewritten
# in byte order of the names with owner root (KvnNormaliseArchive.cmake).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME kvn_my.deployment.x64)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvane Deployment Tool")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  if(KVN_SIGN_CERT)
    # Named apart, so a signed and an unsigned archive of one version are never taken for each other.
    set(CPACK_PACKAGE_FILE_NAME "kvn_my.deployment.x64-${PROJECT_VERSION}-win64-signed")
  endif()
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_SOURCE_GENERATOR "")
# Only the release component: a build with tests holds GoogleTest's install rules too.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${kvn_release_component};/")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/KvnPackageTime.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/KvnNormaliseArchive.cmake")
find_program(KVN_PYTHON3 python3)
set(CPACK_KVN_PYTHON "${KVN_PYTHON3}")
set(CPACK_KVN_NORMALISER "${CMAKE_CURRENT_LIST_DIR}/kvn_normalise_archive.py")
set(CPACK_KVN_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_KVN_PUBLISH_DIR "${CMAKE_BINARY_DIR}")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
