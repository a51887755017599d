# The host's 3D device over its main context, timed beside the device of the offscreen layer.
if(TARGET qz_host)
  target_link_libraries(bench_gpu3d_Device3DBench PRIVATE qz_host)
  target_compile_definitions(bench_gpu3d_Device3DBench PRIVATE QZ_BENCH_HOST_LAYER=1)
endif()
