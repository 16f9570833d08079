// Linked into the module only when ICU is linked in statically with trimmed
// data (see trim_icu_data.cmake): the data block under the name ICU's common
// library looks for, in place of the one from ICU's data library.
#define VELMO_STR2(x) #x
#define VELMO_STR(x) VELMO_STR2(x)

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl " VELMO_STR(VELMO_ICU_DATA_SYMBOL) "\n"
        ".type " VELMO_STR(VELMO_ICU_DATA_SYMBOL) ", @object\n"
        VELMO_STR(VELMO_ICU_DATA_SYMBOL) ":\n"
        ".incbin \"" VELMO_ICU_DATA_FILE "\"\n"
        ".size " VELMO_STR(VELMO_ICU_DATA_SYMBOL) ", . - " VELMO_STR(VELMO_ICU_DATA_SYMBOL) "\n"
        ".previous\n");
