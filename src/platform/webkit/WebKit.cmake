# The web view stand-in (webkit/) over WebKitGTK (libwebkit2gtk-4.1-dev, which brings libsoup 3 for the certificate
# probe): a library of its own, linked only by the
# host, so that no other program maps GTK and WebKit.
if(PkgConfig_FOUND)
  pkg_check_modules(QZ_PLATFORM_WEBKIT QUIET IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 cairo libsoup-3.0)
endif()
if(NOT QZ_PLATFORM_WEBKIT_FOUND)
  message(FATAL_ERROR "WebKitGTK (libwebkit2gtk-4.1-dev) is needed for the web view stand-in")
endif()
# GModule's flags ask every program linking it to export all its symbols, for a toolkit that looks up signal
# handlers by name in the program; the view connects its handlers itself. Exported, the host's 49,000 symbols cost
# 5.5 MB of tables in the program, 3.7 MB of them resident once the libraries' symbols are bound.
foreach(property INTERFACE_LINK_OPTIONS INTERFACE_LINK_LIBRARIES)
  get_target_property(qz_webkit_link PkgConfig::QZ_PLATFORM_WEBKIT ${property})
  if(qz_webkit_link)
    list(REMOVE_ITEM qz_webkit_link "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::QZ_PLATFORM_WEBKIT PROPERTIES ${property} "${qz_webkit_link}")
  endif()
endforeach()
add_library(qz_platform_webkit STATIC ${CMAKE_CURRENT_LIST_DIR}/WebKitView.cpp)
target_include_directories(qz_platform_webkit PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qz_platform_webkit PRIVATE PkgConfig::QZ_PLATFORM_WEBKIT)
