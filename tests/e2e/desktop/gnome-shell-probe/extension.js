// The end-to-end tests' hands inside GNOME Shell: closes a window as its
// close button does, leaves the overview the Shell starts in, and counts the
// notifications the Shell shows for an application. On the session bus as
// org.balvix.ShellProbe at /org/balvix/ShellProbe.
/* exported init */
const {Gio} = imports.gi;
const Main = imports.ui.main;

const kInterface = `<node>
  <interface name="org.balvix.ShellProbe">
    <method name="CloseWindow">
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="closed"/>
    </method>
    <method name="LeaveOverview"/>
    <method name="Notifications">
      <arg type="s" direction="in" name="source"/>
      <arg type="i" direction="out" name="count"/>
    </method>
  </interface>
</node>`;

class Probe {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(kInterface, this);
        this._object.export(Gio.DBus.session, '/org/balvix/ShellProbe');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.balvix.ShellProbe',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
    }

    CloseWindow(title) {
        const actor = global.get_window_actors().find(a => a.meta_window.get_title() === title);
        if (!actor)
            return false;
        actor.meta_window.delete(global.get_current_time());
        return true;
    }

    LeaveOverview() {
        Main.overview.hide();
    }

    Notifications(source) {
        return Main.messageTray.getSources()
            .filter(s => s.title === source)
            .reduce((sum, s) => sum + s.notifications.length, 0);
    }
}

function init() {
    return new Probe();
}
