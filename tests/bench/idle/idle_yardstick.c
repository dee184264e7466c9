/* The least a GTK program does to sit idle: its toolkit started, its main loop running. */
#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  puts("loop running");
  fflush(stdout);
  gtk_main();
  return 0;
}
