# Makes, on the Linux side, two copies of a folder that tells case apart:
# names that differ only in case side by side, which Windows makes only in a
# folder set case-sensitive and Wine shows as they are. Each file holds its
# own name.

file(REMOVE_RECURSE ${TREE})
foreach(copy previewed renamed)
  file(MAKE_DIRECTORY ${TREE}/${copy}/m)
  foreach(name C-e.tmp c-E.tmp b-1.imap B-2.imap)
    file(WRITE ${TREE}/${copy}/m/${name} ${name})
  endforeach()
endforeach()
