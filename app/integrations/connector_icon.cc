// The connector bundle's icon: connector_icon.png compiled into the program as it is.
#ifndef VORN_CONNECTOR_ICON_PATH
#error "VORN_CONNECTOR_ICON_PATH names the icon file"
#endif

#define VORN_STR2(x) #x
#define VORN_STR(x) VORN_STR2(x)

asm(".section .rodata\n"
    ".global vorn_connector_icon\n"
    ".global vorn_connector_icon_end\n"
    "vorn_connector_icon:\n"
    ".incbin \"" VORN_STR(VORN_CONNECTOR_ICON_PATH) "\"\n"
    "vorn_connector_icon_end:\n"
    ".previous\n");
