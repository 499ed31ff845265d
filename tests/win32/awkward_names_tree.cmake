# Makes, on the Linux side, folders whose exact names the narrow Windows
# services cannot reach: a trailing dot beside the same name without it, a
# trailing blank, device names, and a path longer than MAX_PATH. Each holds
# a file to repair, some of them named so that the repaired name is a
# device name too.

set(root ${TREE})
file(REMOVE_RECURSE ${root})
set(long_part "")
foreach(letter a b c)
  string(REPEAT ${letter} 100 component)
  string(APPEND long_part "/${component}")
endforeach()
foreach(file
    "d/box-1.imap"
    "d./box-1.imap"
    "s /box-1.imap"
    "CON/con-1.imap"
    "COM1/com1-1.imap"
    "nul.x/nul-1.imap"
    "long${long_part}/box-1.imap")
  get_filename_component(folder "${root}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${root}/${file}" "${file}")
endforeach()
