# vorlane_embed_icons(<output.cpp> <header> <namespace> ICON <name> <id> <png>... [ICON ...]): writes a
# source that holds each PNG's bytes and one platform::IconResource <name> per icon (declared
# in <header>), as a resource compiler would put the icons into the program.
function(vorlane_embed_icons output header namespace)
  set(arrays "")
  set(resources "")
  set(icon "")
  list(APPEND ARGN ICON)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "ICON")
      if(icon)
        list(POP_FRONT icon name id)
        set(spans "")
        set(n 0)
        foreach(png IN LISTS icon)
          file(READ ${png} hex HEX)
          string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
          string(APPEND arrays "const unsigned char ${name}${n}[] = {${bytes}};\n")
          string(APPEND spans "std::span<const unsigned char>(${name}${n}), ")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${png})
          math(EXPR n "${n} + 1")
        endforeach()
        string(APPEND arrays "const std::span<const unsigned char> ${name}Images[] = {${spans}};\n")
        string(APPEND resources "const platform::IconResource ${name}{${id}, ${name}Images};\n")
      endif()
      set(icon "")
    else()
      list(APPEND icon ${arg})
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Made by the build from the icons' PNG files.
#include <span>

#include \"${header}\"

namespace ${namespace} {

namespace {
${arrays}}  // namespace

${resources}
}  // namespace ${namespace}
")
endfunction()
