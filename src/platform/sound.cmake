# The sound side of the PC: DMA controller, Sound Blaster card, the developer kit's stand-in.
target_sources(grv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dma8237.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sb_dac.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundblaster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sbkit.cpp
)

# The kit's driver files, installed under the data directory's DRV folder.
add_executable(sbdrv_make ${CMAKE_CURRENT_LIST_DIR}/sbdrv_make.cpp)
target_link_libraries(sbdrv_make PRIVATE grv_platform)
set_target_properties(sbdrv_make PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(GROVIK_DRV_DIR ${GROVIK_DATA_DIR}/DRV)
add_custom_command(
  OUTPUT ${GROVIK_DRV_DIR}/CT-VOICE.DRV ${GROVIK_DRV_DIR}/AUXDRV.DRV
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GROVIK_DRV_DIR}
  COMMAND sbdrv_make ${GROVIK_DRV_DIR}
  DEPENDS sbdrv_make
  COMMENT "Card drivers into ${GROVIK_DRV_DIR}")
add_custom_target(sb_drivers ALL DEPENDS ${GROVIK_DRV_DIR}/CT-VOICE.DRV ${GROVIK_DRV_DIR}/AUXDRV.DRV)
