# Qt adapters behind the link's port and timer interfaces. They only forward:
# the link logic stays in pellix-core.
add_library(pellix-qtlink STATIC
    link/qserialportadapter.cpp
    link/qserialportadapter.h
    link/qtimeradapter.cpp
    link/qtimeradapter.h
)
set_target_properties(pellix-qtlink PROPERTIES AUTOMOC ON)
target_link_libraries(pellix-qtlink PUBLIC pellix-core Qt6::Core Qt6::SerialPort)
target_compile_definitions(pellix-qtlink PRIVATE QT_NO_CONTEXTLESS_CONNECT)
