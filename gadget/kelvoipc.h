/* kelvoipc: read the UPS that the Ambervale service (kelvod) watches.
 *
 * A gadget object sends request documents of the service's XML protocol,
 * for example "<poll><current_status/></poll>", and returns the reply
 * document as text. Every object of a process shares one connection to the
 * service, made with the first object and closed with the last; requests of
 * a process are served one at a time, each waiting at most one second for
 * its reply. When the service does not run, the reply is
 * "<poll><service_not_ready>yes</service_not_ready></poll>".
 *
 * Threads: every function may be called from any thread; a gadget must not
 * be freed while another thread uses it. Loading the library starts no
 * thread; the first kelvoipc_gadget_new starts the connection's receiver.
 */
#ifndef KELVOIPC_H
#define KELVOIPC_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kelvoipc_gadget kelvoipc_gadget;

/* A new object; NULL only when memory is exhausted. */
kelvoipc_gadget* kelvoipc_gadget_new(void);

/* Frees an object made by kelvoipc_gadget_new; NULL is ignored. */
void kelvoipc_gadget_free(kelvoipc_gadget* gadget);

/* Sends `xml` to the service and returns the reply, to be released with
 * kelvoipc_free. When no reply comes within one second the text held from
 * an earlier request is returned (an empty string before any reply); a
 * reply that comes late is returned by the next request. NULL only when
 * `gadget` or `xml` is NULL. */
char* kelvoipc_gadget_request(kelvoipc_gadget* gadget, const char* xml);

/* 1 when the administrator has asked every gadget to close (the file
 * "gadget.quit" in the service's runtime folder), else 0. */
int kelvoipc_gadget_should_close(kelvoipc_gadget* gadget);

/* Releases a reply of kelvoipc_gadget_request; NULL is ignored. */
void kelvoipc_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* KELVOIPC_H */
