# The program: start-up, command line and the --demo simulated UPS.
add_executable(pellix-config app/main.cpp)
target_link_libraries(pellix-config PRIVATE pellix-gui pellix-sim-qt Qt6::Widgets)
target_compile_definitions(pellix-config PRIVATE
    PELLIX_VERSION="${PROJECT_VERSION}" QT_NO_CONTEXTLESS_CONNECT)

install(TARGETS pellix-config RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES app/pellix-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/pellix-config.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
