# Both Windows programs declare themselves long-path aware: each manifest in
# MANIFESTS does, and so does each built program in PROGRAMS (a Windows
# build's executables, which carry their manifest as a resource).
#
#   cmake -DMANIFESTS="a.manifest;b.manifest" -DPROGRAMS="a.exe;b.exe" -P manifests_test.cmake
set(aware "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>")
set(failed 0)
foreach(manifest ${MANIFESTS})
  file(READ ${manifest} text)
  string(FIND "${text}" "${aware}" at)
  string(FIND "${text}" "<windowsSettings>" settings)
  if(at EQUAL -1 OR settings EQUAL -1 OR at LESS settings)
    message(SEND_ERROR "${manifest} declares no longPathAware in its windowsSettings")
    set(failed 1)
  endif()
endforeach()
foreach(program ${PROGRAMS})
  file(STRINGS ${program} found REGEX "longPathAware")
  string(FIND "${found}" "${aware}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${program} carries no long-path-aware manifest")
    set(failed 1)
  endif()
endforeach()
list(LENGTH MANIFESTS manifests)
list(LENGTH PROGRAMS programs)
if(NOT failed)
  message(STATUS "${manifests} manifests and ${programs} programs are long-path aware")
endif()
