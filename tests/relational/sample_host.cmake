# The tests against razud-host (sample_host.h) run on each of its stores: PostgreSQL when the host
# has it, and in the native run only.
function(razud_sample_host_stores target)
  if(RAZUD_HAVE_LIBPQ)
    target_compile_definitions(${target} PRIVATE RAZUD_HOST_HAS_POSTGRES=1)
  endif()
  if(RAZUD_SANITIZE OR RAZUD_TSAN)
    target_compile_definitions(${target} PRIVATE RAZUD_NO_POSTGRES_TESTS=1)
  endif()
endfunction()
