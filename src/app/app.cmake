# The program.
add_executable(pellix-config app/main.cpp)
target_link_libraries(pellix-config PRIVATE pellix-core Qt6::Widgets)
install(TARGETS pellix-config RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
