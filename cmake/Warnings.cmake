add_library(tavelkorn_warnings INTERFACE)
target_compile_options(tavelkorn_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)
