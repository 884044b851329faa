'''A session manager stand-in for tests (org.gnome.SessionManager): each
RegisterClient makes a client object /org/gnome/SessionManager/ClientN with
the org.gnome.SessionManager.ClientPrivate interface; the test sends its
signals (QueryEndSession, EndSession, CancelEndSession, Stop) through the
mock interface's EmitSignal on that object and reads the answers
(EndSessionResponse) and UnregisterClient from the call log.'''

import dbus

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
CLIENT_IFACE = 'org.gnome.SessionManager.ClientPrivate'
SYSTEM_BUS = False

clients = []


def register_client(self, app_id, startup_id):
    path = '/org/gnome/SessionManager/Client%d' % (len(clients) + 1)
    clients.append(path)
    self.AddObject(path, CLIENT_IFACE, {}, [('EndSessionResponse', 'bs', '', '')])
    return dbus.ObjectPath(path)


def unregister_client(self, path):
    if path not in clients:
        raise dbus.exceptions.DBusException('no such client', name='org.gnome.SessionManager.Client.NotRegistered')


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterClient', 'ss', 'o', register_client),
        ('UnregisterClient', 'o', '', unregister_client),
    ])
