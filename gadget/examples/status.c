/* Prints the service's reply to a status poll. Build it against the
 * installed library:
 *   cc status.c $(pkg-config --cflags --libs kelvoipc) -o status */
#include <stdio.h>

#include <kelvoipc.h>

int main(void) {
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  if (gadget == NULL) return 1;
  char* reply = kelvoipc_gadget_request(gadget, "<poll><current_status/></poll>");
  printf("%s\n", reply != NULL ? reply : "");
  kelvoipc_free(reply);
  kelvoipc_gadget_free(gadget);
  return 0;
}
