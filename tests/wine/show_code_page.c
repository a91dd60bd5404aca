/* Prints the output code page of the console it runs in, so that a test can
   tell whether a program before it put the code page back. */
#include <stdio.h>
#include <windows.h>

int main(void) {
    printf("output code page: %u\n", GetConsoleOutputCP());
    return 0;
}
