# Completes the description that the framework's LV2 helper has just written.
# - dsp.ttl declares only the generic lv2:Plugin; hosts sort their plug-in
#   lists by the class given here.
# - manifest.ttl carries no version, and hosts read only the manifest to tell
#   which of two bundles with the same plug-in is newer and to show its
#   version; the version goes there as lv2:minorVersion and lv2:microVersion,
#   the last two parts of the version string, the way the framework writes
#   them into dsp.ttl.
# The helper rewrites both files on every link, so each statement is appended
# once per build.
# Usage: cmake -DTTL=<bundle>/dsp.ttl -DURI=<plugin URI> -DCLASS=lv2:DelayPlugin
#              -DMANIFEST=<bundle>/manifest.ttl -DVERSION=1.1 -P Lv2PluginClass.cmake
function(append_once file statement)
  file(READ "${file}" text)
  string(FIND "${text}" "${statement}" found)
  if(found EQUAL -1)
    file(APPEND "${file}" "\n${statement}\n")
  endif()
endfunction()

append_once("${TTL}" "<${URI}> a ${CLASS} .")

if(DEFINED MANIFEST)
  string(REPLACE "." ";" parts "${VERSION}")
  list(LENGTH parts count)
  if(count LESS 2)
    message(FATAL_ERROR "version ${VERSION} has no minor and micro part")
  endif()
  math(EXPR minorIndex "${count} - 2")
  math(EXPR microIndex "${count} - 1")
  list(GET parts ${minorIndex} minor)
  list(GET parts ${microIndex} micro)
  append_once("${MANIFEST}" "<${URI}>\n\tlv2:minorVersion ${minor} ;\n\tlv2:microVersion ${micro} .")
endif()
