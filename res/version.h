/* The stub's version, shown by its version resource. */
#define KX_VERSION_MAJOR 1
#define KX_VERSION_MINOR 0
#define KX_VERSION_PATCH 0
#define KX_VERSION_BUILD 1
#define KX_VERSION_TEXT "1.0.0.1"
