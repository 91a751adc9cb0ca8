// The danger zone at the end of the settings: deleting the account after the password is confirmed.
export function dangerZone(document, { invoke, onDeleted }) {
  const byId = (id) => document.getElementById(id);
  const open = byId('btn-delete-account');
  const block = byId('delete-account-confirm');
  const password = byId('delete-password');
  const confirm = byId('btn-delete-confirm');
  const error = byId('delete-account-error');

  function reset() {
    block.classList.add('hidden');
    open.classList.remove('hidden');
    password.value = '';
    error.textContent = '';
    confirm.disabled = false;
    confirm.textContent = 'Permanently delete';
  }

  async function remove() {
    if (confirm.disabled) return;
    const typed = password.value;
    if (typed === '') {
      error.textContent = 'Enter your password to confirm.';
      return;
    }
    error.textContent = '';
    confirm.disabled = true;
    confirm.textContent = 'Deleting...';
    try {
      await invoke('delete_account', { password: typed });
    } catch (failure) {
      error.textContent = String(failure);
      confirm.disabled = false;
      confirm.textContent = 'Permanently delete';
      return;
    }
    reset();
    onDeleted();
  }

  return {
    attach() {
      open.addEventListener('click', () => {
        open.classList.add('hidden');
        block.classList.remove('hidden');
        password.focus();
      });
      byId('btn-delete-cancel').addEventListener('click', reset);
      confirm.addEventListener('click', remove);
      password.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') remove();
      });
    },
  };
}
