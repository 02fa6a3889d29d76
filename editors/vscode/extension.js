// Starts corvane-run --dap for the launch configurations, honouring "runner"
// (the path of corvane-run when it is not on PATH); an attach configuration
// connects to the Corvane window's debug port on this machine.
const vscode = require('vscode');

class CorvaneAdapterFactory {
  createDebugAdapterDescriptor(session) {
    const config = session.configuration;
    if (config.request === 'attach') return new vscode.DebugAdapterServer(config.port, '127.0.0.1');
    return new vscode.DebugAdapterExecutable(config.runner || 'corvane-run', ['--dap']);
  }
}

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('corvane', new CorvaneAdapterFactory()));
}

function deactivate() {}

module.exports = { activate, deactivate };
