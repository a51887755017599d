# The web view stand-in (webkit/) over WebKitGTK (libwebkit2gtk-4.1-dev, which brings libsoup 3 for the certificate
# probe). Its calls into those libraries are a module of their own (WebKitGtk.cpp, "libqz_platform_webview.so"),
# which the platform library opens when a process first asks for web views with a display named
# (WebKitModule.cpp): a program that shows no web view never maps GTK, WebKit and the hundred libraries they bring.
if(PkgConfig_FOUND)
  pkg_check_modules(QZ_PLATFORM_WEBKIT QUIET IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 cairo libsoup-3.0)
endif()
if(NOT QZ_PLATFORM_WEBKIT_FOUND)
  message(FATAL_ERROR "WebKitGTK (libwebkit2gtk-4.1-dev) is needed for the web view stand-in")
endif()
# GModule's flags ask whatever links it to export all its symbols, for a toolkit that looks up signal handlers by
# name; the view connects its handlers itself, and the module's interface is its one entry point.
foreach(property INTERFACE_LINK_OPTIONS INTERFACE_LINK_LIBRARIES)
  get_target_property(qz_webkit_link PkgConfig::QZ_PLATFORM_WEBKIT ${property})
  if(qz_webkit_link)
    list(REMOVE_ITEM qz_webkit_link "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::QZ_PLATFORM_WEBKIT PROPERTIES ${property} "${qz_webkit_link}")
  endif()
endforeach()
add_library(qz_platform_webview MODULE ${CMAKE_CURRENT_LIST_DIR}/WebKitGtk.cpp)
target_include_directories(qz_platform_webview PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qz_platform_webview PRIVATE PkgConfig::QZ_PLATFORM_WEBKIT)
set_target_properties(qz_platform_webview PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Whatever links the platform library has the module built.
add_dependencies(qz_platform qz_platform_webview)
