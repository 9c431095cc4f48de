# The sound side of the PC: DMA controller, Sound Blaster card, the developer kit's stand-in.
target_sources(grv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dma8237.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sb_dac.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soundblaster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sbkit.cpp
)
