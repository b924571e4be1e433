# Fills the seed folders of the fuzz targets, one folder per target:
#
#   cmake -DSOURCE_DIR=<tree> -DOUT=<folder> -P MakeSeeds.cmake
#
# The stanza targets take the chat fixtures, each behind the byte that picks
# a piece size or a request type; the others take the samples kept in
# fuzz/seeds/<target> (the decode targets those of the picture header and of
# the bounded decode). The fuzzing runs start from these, and the replay
# tests run them.

cmake_policy(VERSION 3.20)

file(REMOVE_RECURSE ${OUT})
file(GLOB fixtures ${SOURCE_DIR}/testing/chat/fixtures/*.xml)
string(ASCII 7 lead)
foreach(target fuzz_stanza_gate fuzz_messages)
  foreach(fixture IN LISTS fixtures)
    file(READ ${fixture} text)
    get_filename_component(name ${fixture} NAME)
    file(WRITE ${OUT}/${target}/${name} "${lead}${text}")
  endforeach()
endforeach()
file(COPY ${SOURCE_DIR}/fuzz/seeds/ DESTINATION ${OUT})
# The decode targets start from the picture header's samples too.
foreach(target fuzz_bounded_picture fuzz_picture_decoder)
  file(COPY ${SOURCE_DIR}/fuzz/seeds/fuzz_picture_header/ ${SOURCE_DIR}/fuzz/seeds/fuzz_bounded_picture/
       DESTINATION ${OUT}/${target})
endforeach()
file(TOUCH ${OUT}/made)
