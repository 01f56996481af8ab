# Warnings for the project's own code.
set(TEZ_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# tez_warnings(target): turn the project's warnings on for a target.
function(tez_warnings target)
  target_compile_options(${target} PRIVATE ${TEZ_WARNINGS})
endfunction()

# tez_exports(target mapfile): export exactly the names of a linker version
# script; everything else stays local.
function(tez_exports target mapfile)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${mapfile}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${mapfile})
endfunction()
