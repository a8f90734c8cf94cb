# Adds a plug-in class to the dsp.ttl that the framework's LV2 helper has just
# written, which declares only the generic lv2:Plugin; hosts sort their plug-in
# lists by this class. The helper rewrites the file on every link, so the
# statement is appended once per build.
# Usage: cmake -DTTL=<bundle>/dsp.ttl -DURI=<plugin URI> -DCLASS=lv2:DelayPlugin -P Lv2PluginClass.cmake
file(READ "${TTL}" text)
set(statement "<${URI}> a ${CLASS} .")
string(FIND "${text}" "${statement}" found)
if(found EQUAL -1)
  file(APPEND "${TTL}" "\n${statement}\n")
endif()
