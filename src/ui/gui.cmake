# The windows that mirror the panel model: the main configuration window, the
# nominal-voltage dialog and the two limit dialogs, with the Qt message boxes.
# Layouts live in Designer files; the rules stay in pellix-core.
add_library(pellix-gui STATIC
    ui/formset.cpp
    ui/formset.h
    ui/limitdialog.cpp
    ui/limitdialog.h
    ui/qtmessageboxes.cpp
    ui/qtmessageboxes.h
    ui/spinnerarrows.cpp
    ui/spinnerarrows.h
    ui/windowlook.cpp
    ui/windowlook.h
    ui/unitcorvanetessor.cpp
    ui/unitcorvanetessor.h
    ui/unitcorvanetessor.ui
    ui/unitnormalinputvoltage.cpp
    ui/unitnormalinputvoltage.h
    ui/unitnormalinputvoltage.ui
    ui/unitupperlimit.cpp
    ui/unitupperlimit.h
    ui/unitupperlimit.ui
    ui/unitlowerlimit.cpp
    ui/unitlowerlimit.h
    ui/unitlowerlimit.ui
)
set_target_properties(pellix-gui PROPERTIES AUTOMOC ON AUTOUIC ON)
# The window icon, the same drawing the desktop entry names.
qt_add_resources(pellix-gui pellix-gui-icon PREFIX /pellix BASE app FILES app/pellix-config.svg)
target_include_directories(pellix-gui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pellix-gui PUBLIC pellix-core pellix-qtlink Qt6::Widgets)
target_compile_definitions(pellix-gui PRIVATE QT_NO_CONTEXTLESS_CONNECT)
