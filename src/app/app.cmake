# The command line: read from the raw arguments before the QApplication exists,
# in a library of its own so its tests link what the program links.
add_library(pellix-options STATIC app/options.cpp app/options.h)
target_link_libraries(pellix-options PUBLIC pellix-core Qt6::Core)

# The program: start-up, command line and the --demo simulated UPS.
add_executable(pellix-config app/main.cpp)
target_link_libraries(pellix-config PRIVATE pellix-options pellix-gui pellix-sim-qt Qt6::Widgets)
target_compile_definitions(pellix-config PRIVATE
    PELLIX_VERSION="${PROJECT_VERSION}" QT_NO_CONTEXTLESS_CONNECT)

install(TARGETS pellix-config RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES app/pellix-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/pellix-config.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
